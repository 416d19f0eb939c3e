//~ ERROR: unexpected end of input, expected string literal or `transparent`
//~ UNDERLINE: )
use mishap::Error;

#[derive(Error, Debug)]
#[error(  )]
struct Unit;

fn report(e: Unit) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
