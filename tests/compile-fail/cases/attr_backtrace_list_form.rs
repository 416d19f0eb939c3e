//~ ERROR: unexpected token in attribute
//~ UNDERLINE: {
use mishap::Error;
use std::backtrace::Backtrace;

#[derive(Error, Debug)]
#[error("read failed")]
struct ReadError {
    #[backtrace{}]
    trace: Backtrace,
}

fn report(e: ReadError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
