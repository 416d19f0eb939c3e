//~ EDITION: 2015
//~ ERROR: union as errors are not supported
//~ UNDERLINE: union U {
//~ UNDERLINE:     try: u8,
//~ UNDERLINE: }
#[macro_use]
extern crate mishap;

#[derive(Error)]
union U {
    try: u8,
}

impl std::fmt::Debug for U {
    fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result {
        f.write_str("U")
    }
}

fn main() {
    let e: Box<std::error::Error> = Box::new(U { try: 1 });
    let _ = e.to_string();
}
