//~ ERROR: not expected here; the #[source] attribute belongs on a specific field
//~ UNDERLINE: #[source]
use mishap::Error;

#[derive(Error, Debug)]
enum AppError {
    #[error("io")]
    #[source]
    Io(std::io::Error),
}

fn report(e: AppError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
