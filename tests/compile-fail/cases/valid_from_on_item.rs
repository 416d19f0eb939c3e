//~ ERROR: not expected here; the #[from] attribute belongs on a specific field
//~ UNDERLINE: #[from]
use mishap::Error;

#[derive(Error, Debug)]
#[error("io")]
#[from]
struct IoError(std::io::Error);

fn report(e: IoError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
