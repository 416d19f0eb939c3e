//~ ERROR: expected parentheses: #[error(...)]
//~ UNDERLINE: =
use mishap::Error;

#[derive(Error, Debug)]
enum AppError {
    #[error = "unit"]
    Unit,
}

fn report(e: AppError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
