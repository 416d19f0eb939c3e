//~ RUSTC ERROR: `u32` is not an error: it doesn't implement `std::error::Error`
//~ UNDERLINE: source
use mishap::Error;

#[derive(Error, Debug)]
enum LoadError {
    #[error("cannot load")]
    Load { code: u16, source: u32 },
}

fn report(e: LoadError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
