//~ ERROR: not expected here; the #[backtrace] attribute belongs on a specific field
//~ UNDERLINE: #[backtrace]
use mishap::Error;

#[derive(Error, Debug)]
#[backtrace]
enum AppError {
    #[error("io")]
    Io(std::io::Error),
}

fn report(e: AppError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
