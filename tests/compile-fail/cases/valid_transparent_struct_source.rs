//~ ERROR: transparent error struct can't contain #[source]
//~ UNDERLINE: #[source]
use mishap::Error;

#[derive(Error, Debug)]
#[error(transparent)]
struct Wrapper(#[source] std::io::Error);

fn report(e: Wrapper) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
