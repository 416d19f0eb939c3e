//~ ERROR: deriving From requires no fields other than source and backtrace
//~ UNDERLINE: #[from]
use mishap::Error;
use std::backtrace::Backtrace;

// The `#[from]` field is its own backtrace, so a plain `Backtrace` next to it is one
// field too many.
#[derive(Error, Debug)]
#[error("io")]
struct IoError(#[backtrace] #[from] std::io::Error, Backtrace);

fn report(e: IoError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
