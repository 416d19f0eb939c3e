//~ ERROR: non-static lifetimes are not allowed in the source of an error, because std::error::Error requires the source is dyn Error + 'static
//~ UNDERLINE: &'a std::io::Error
use mishap::Error;

#[derive(Error, Debug)]
#[error("io")]
struct IoError<'a> {
    #[source]
    pub(crate) cause: &'a std::io::Error,
}

fn report(e: IoError<'_>) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
