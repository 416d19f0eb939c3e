//~ EDITION: 2015
//~ ERROR: #[error(transparent)] requires exactly one field
//~ UNDERLINE: #[error(transparent)]
#[macro_use]
extern crate mishap;

#[derive(Error, Debug)]
#[error(transparent)]
struct Wrapper {
    inner: std::io::Error,
    dyn: String,
}

fn report(e: Wrapper) -> String {
    let _: &std::error::Error = &e;
    e.to_string()
}

fn main() {}
