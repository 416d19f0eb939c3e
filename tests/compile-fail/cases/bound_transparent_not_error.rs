//~ RUSTC ERROR: `u32` is not an error: it doesn't implement `std::error::Error`
//~ UNDERLINE: transparent
use mishap::Error;

#[derive(Error, Debug)]
enum LoadError {
    #[error("cannot load")]
    Load,
    #[error(transparent)]
    Other { code: u32 },
}

fn report(e: LoadError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
