//~ RUSTC ERROR: lifetime may not live long enough
//~ UNDERLINE: Error
use mishap::Error;

// The derive rejects a named lifetime in a source type, but not one that bounds a
// trait object. The compiler's region check then reports it, at the derive.
#[derive(Error, Debug)]
enum LoadError<'a> {
    #[error("cannot load")]
    Load(#[from] Box<dyn std::error::Error + 'a>),
}

fn report(e: LoadError<'_>) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
