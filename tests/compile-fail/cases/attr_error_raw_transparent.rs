//~ ERROR: expected string literal or `transparent`
//~ UNDERLINE: r#transparent
use mishap::Error;

#[derive(Error, Debug)]
#[error(r#transparent)]
struct Wrapper(std::io::Error);

fn report(e: Wrapper) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
