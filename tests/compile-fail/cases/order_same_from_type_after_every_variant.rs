//~ ERROR: missing #[error("...")] display attribute
//~ UNDERLINE: Unknown
use mishap::Error;

// Two variants convert from the same type, but a later variant breaks its own rule,
// and the variants are checked first.
#[derive(Error, Debug)]
enum AppError {
    #[error("read")]
    Read(#[from] std::io::Error),
    #[error("write")]
    Write(#[from] std::io::Error),
    Unknown,
}

fn report(e: AppError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
