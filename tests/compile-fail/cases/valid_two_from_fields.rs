//~ ERROR: duplicate #[from] attribute
//~ UNDERLINE: #[from]
use mishap::Error;

#[derive(Error, Debug)]
#[error("io")]
struct IoError {
    first: std::io::Error,
    #[from]
    second: std::io::Error,
    #[from]
    third: std::io::Error,
}

fn report(e: IoError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
