//~ ERROR: cannot have both #[error(transparent)] and a display attribute
//~ UNDERLINE: #[error("wrapped {0}")]
use mishap::Error;

#[derive(Error, Debug)]
#[error(transparent)]
#[error("wrapped {0}")]
struct Wrapper(std::io::Error);

fn report(e: Wrapper) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
