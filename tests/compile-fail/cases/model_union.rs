//~ ERROR: union as errors are not supported
//~ UNDERLINE: union U {
//~ UNDERLINE:     x: u8,
//~ UNDERLINE: }
use mishap::Error;

#[derive(Error)]
union U {
    x: u8,
}

impl std::fmt::Debug for U {
    fn fmt(&self, f: &mut std::fmt::Formatter) -> std::fmt::Result {
        f.write_str("U")
    }
}

fn main() {
    let e: Box<dyn std::error::Error> = Box::new(U { x: 1 });
    let _ = e.to_string();
}
