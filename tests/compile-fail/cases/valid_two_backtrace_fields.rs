//~ ERROR: duplicate #[backtrace] attribute
//~ UNDERLINE: #[ backtrace ]
use mishap::Error;
use std::backtrace::Backtrace;

#[derive(Error, Debug)]
#[error("io")]
struct IoError {
    #[backtrace]
    first: Backtrace,
    #[ backtrace ]
    second: Backtrace,
}

fn report(e: IoError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
