//~ ERROR: not expected here; the #[source] attribute belongs on a specific field
//~ UNDERLINE: #[source]
use mishap::Error;

// Two misplaced attributes: the rules run in their own order, whatever the order of
// the attributes, and only the first failure is reported.
#[derive(Error, Debug)]
#[error("io")]
#[backtrace]
#[source]
struct IoError(std::io::Error);

fn report(e: IoError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
