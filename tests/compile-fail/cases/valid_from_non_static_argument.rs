//~ ERROR: non-static lifetimes are not allowed in the source of an error, because std::error::Error requires the source is dyn Error + 'static
//~ UNDERLINE: Option<Box<&'a std::io::Error>>
use mishap::Error;

#[derive(Error, Debug)]
enum AppError<'a> {
    #[error("io")]
    Io(#[from] Option<Box<&'a std::io::Error>>),
}

fn report(e: AppError<'_>) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
