//~ RUSTC ERROR: mismatched types
//~ UNDERLINE: usize
use mishap::Error;

#[derive(Error, Debug)]
#[error("parse error")]
struct ParseError {
    #[backtrace]
    line: usize,
}

fn report(e: ParseError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
