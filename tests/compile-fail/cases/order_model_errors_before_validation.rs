//~ ERROR: unexpected token in attribute
//~ UNDERLINE: (
use mishap::Error;

// The misplaced `#[from]` is a validation error, found only once the whole model is
// built; the malformed attribute of the second field stops the build, and the third
// field is never read.
#[derive(Error, Debug)]
#[error("io")]
#[from]
struct IoError {
    first: u32,
    #[source(io)]
    second: std::io::Error,
    #[error]
    third: u32,
}

fn report(e: IoError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
