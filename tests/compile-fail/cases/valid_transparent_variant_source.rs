//~ ERROR: transparent variant can't contain #[source]
//~ UNDERLINE: #[source]
use mishap::Error;

#[derive(Error, Debug)]
enum AppError {
    #[error(transparent)]
    Io {
        #[source]
        inner: std::io::Error,
    },
}

fn report(e: AppError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
