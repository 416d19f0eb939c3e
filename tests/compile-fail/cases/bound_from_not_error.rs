//~ RUSTC ERROR: `String` is not an error: it doesn't implement `std::error::Error`
//~ UNDERLINE: from
use mishap::Error;

// The optional form reaches the same check through `as_ref()?`.
#[derive(Error, Debug)]
enum LoadError {
    #[error("cannot load")]
    Load(#[from] Option<String>),
}

fn report(e: LoadError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
