//~ ERROR: #[error(transparent)] requires exactly one field
//~ UNDERLINE: /// Both the cause and where it happened.
//~ UNDERLINE:     #[error(transparent)]
//~ UNDERLINE:     Io(std::io::Error, String)
use mishap::Error;

#[derive(Error, Debug)]
enum AppError {
    #[error("config")]
    Config,
    /// Both the cause and where it happened.
    #[error(transparent)]
    Io(std::io::Error, String),
}

fn report(e: AppError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
