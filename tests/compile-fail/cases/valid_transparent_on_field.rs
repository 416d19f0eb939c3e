//~ ERROR: #[error(transparent)] needs to go outside the enum or struct, not on an individual field
//~ UNDERLINE: #[error(transparent)]
use mishap::Error;

#[derive(Error, Debug)]
#[error("io")]
struct IoError {
    #[error(transparent)]
    inner: std::io::Error,
}

fn report(e: IoError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
