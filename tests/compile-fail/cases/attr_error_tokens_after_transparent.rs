//~ ERROR: unexpected token, expected `)`
//~ UNDERLINE: ,
use mishap::Error;

#[derive(Error, Debug)]
#[error(transparent, "io")]
struct Wrapper(std::io::Error);

fn report(e: Wrapper) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
