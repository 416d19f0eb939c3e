//~ ERROR: only one #[error(...)] attribute is allowed
//~ UNDERLINE: #[error("second {}", .0)]
use mishap::Error;

#[derive(Error, Debug)]
enum AppError {
    #[error("first")]
    #[error("second {}", .0)]
    Config(String),
}

fn report(e: AppError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
