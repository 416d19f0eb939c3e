//~ RUSTC ERROR: mismatched types
//~ UNDERLINE: Vec<u8>
use mishap::Error;
use std::backtrace::Backtrace;

#[derive(Error, Debug)]
enum LoadError {
    #[error("traced")]
    Traced(Backtrace),
    #[error("dumped")]
    Dumped {
        #[backtrace]
        dump: Option<Vec<u8>>,
        #[source]
        cause: std::io::Error,
    },
}

fn report(e: LoadError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
