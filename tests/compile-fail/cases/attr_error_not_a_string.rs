//~ ERROR: expected string literal or `transparent`
//~ UNDERLINE: b"bytes"
use mishap::Error;

#[derive(Error, Debug)]
#[error(b"bytes")]
struct Unit;

fn report(e: Unit) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
