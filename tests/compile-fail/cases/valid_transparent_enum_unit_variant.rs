//~ ERROR: #[error(transparent)] requires exactly one field
//~ UNDERLINE: Unknown
use mishap::Error;

// The enum's marker reaches every variant without a message of its own.
#[derive(Error, Debug)]
#[error(transparent)]
enum AppError {
    Io(std::io::Error),
    #[error("parse")]
    Parse,
    Unknown,
}

fn report(e: AppError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
