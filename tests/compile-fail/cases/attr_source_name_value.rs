//~ ERROR: unexpected token in attribute
//~ UNDERLINE: =
use mishap::Error;

#[derive(Error, Debug)]
#[error("read failed")]
struct ReadError {
    #[source = "io"]
    cause: std::io::Error,
}

fn report(e: ReadError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
