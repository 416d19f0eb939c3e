//~ ERROR: duplicate #[from] attribute
//~ UNDERLINE: #[ from ]
use mishap::Error;

// The list form of `from` is not ours and does not count as the first.
#[derive(Error, Debug)]
enum AppError {
    #[error("io")]
    Io(#[from(ignored)] #[from] #[ from ] std::io::Error),
}

fn report(e: AppError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
