//~ ERROR: #[error(transparent)] requires exactly one field
//~ UNDERLINE: #[error(transparent)]
use mishap::Error;

#[derive(Error, Debug)]
#[error(transparent)]
struct Wrapper(#[source] std::io::Error, String);

fn report(e: Wrapper) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
