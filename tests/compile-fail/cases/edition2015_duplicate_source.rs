//~ EDITION: 2015
//~ ERROR: duplicate #[source] attribute
//~ UNDERLINE: #[source]
#[macro_use]
extern crate mishap;

#[derive(Error, Debug)]
#[error("read failed")]
pub struct ReadError {
    #[source]
    #[source]
    cause: std::io::Error,
}

fn report(e: ReadError) -> String {
    let _: &std::error::Error = &e;
    e.to_string()
}

fn main() {}
