//~ ERROR: duplicate #[error(transparent)] attribute
//~ UNDERLINE: #[error(transparent, again)]
use mishap::Error;

// The duplicate is found before the tokens left after `transparent`.
#[derive(Error, Debug)]
#[error(transparent)]
#[error(transparent, again)]
struct Wrapper(std::io::Error);

fn report(e: Wrapper) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
