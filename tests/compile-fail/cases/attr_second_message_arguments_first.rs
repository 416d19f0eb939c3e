//~ ERROR: expected unsuffixed integer
//~ UNDERLINE: 0u8
use mishap::Error;

// The arguments of the second message are read before it is found to be a second one.
#[derive(Error, Debug)]
#[error("first")]
#[error("second {}", .0u8)]
struct Limit(u8);

fn report(e: Limit) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
