//~ RUSTC ERROR: `String` is not an error: it doesn't implement `std::error::Error`
//~ UNDERLINE: source
use mishap::Error;

// `String` dereferences to `str`, which is no error either: the message still names
// the field's own type.
#[derive(Error, Debug)]
#[error("cannot load")]
struct LoadError {
    #[source]
    cause: String,
}

fn report(e: LoadError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
