//~ ERROR: duplicate #[source] attribute
//~ UNDERLINE: #[source]
use mishap::Error;

// The rules across fields run before the rule of each single field.
#[derive(Error, Debug)]
#[error("io")]
struct IoError {
    #[error("misplaced")]
    first: u32,
    #[source]
    second: std::io::Error,
    #[source]
    third: std::io::Error,
}

fn report(e: IoError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
