//~ ERROR: #[from] is only supported on the source field, not any other field
//~ UNDERLINE: #[from]
use mishap::Error;

#[derive(Error, Debug)]
#[error("io")]
struct IoError(#[source] std::io::Error, #[from] std::fmt::Error);

fn report(e: IoError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
