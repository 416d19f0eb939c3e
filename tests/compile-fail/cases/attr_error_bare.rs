//~ ERROR: expected attribute arguments in parentheses: #[error(...)]
//~ UNDERLINE: error
use mishap::Error;

#[derive(Error, Debug)]
#[error]
struct Unit;

fn report(e: Unit) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
