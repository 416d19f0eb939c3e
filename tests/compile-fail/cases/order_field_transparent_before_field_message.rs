//~ ERROR: #[error(transparent)] needs to go outside the enum or struct, not on an individual field
//~ UNDERLINE: #[error(transparent)]
use mishap::Error;

#[derive(Error, Debug)]
enum AppError {
    #[error("io")]
    Io(#[error("misplaced")] #[error(transparent)] std::io::Error),
}

fn report(e: AppError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
