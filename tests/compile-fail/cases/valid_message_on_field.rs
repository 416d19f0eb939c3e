//~ ERROR: not expected here; the #[error(...)] attribute belongs on top of a struct or an enum variant
//~ UNDERLINE: #[error("cause")]
use mishap::Error;

#[derive(Error, Debug)]
#[error("io")]
struct IoError {
    #[error("cause")]
    cause: std::io::Error,
}

fn report(e: IoError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
