//~ ERROR: deriving From requires no fields other than source and backtrace
//~ UNDERLINE: #[from]
use mishap::Error;
use std::backtrace::Backtrace;

#[derive(Error, Debug)]
#[error("io")]
struct IoError(#[from] std::io::Error, #[backtrace] Backtrace, u32);

fn report(e: IoError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
