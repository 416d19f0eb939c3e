//~ ERROR: deriving From requires no fields other than source and backtrace
//~ UNDERLINE: #[from]
use mishap::Error;

#[derive(Error, Debug)]
enum AppError {
    #[error("reading {path}")]
    Read {
        #[from]
        cause: std::io::Error,
        path: String,
    },
}

fn report(e: AppError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
