//~ ERROR: unexpected token, expected `}`
//~ UNDERLINE: (io)
use mishap::Error;

#[derive(Error, Debug)]
enum AppError {
    #[error{transparent (io)}]
    Io(std::io::Error),
}

fn report(e: AppError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
