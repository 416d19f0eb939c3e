//~ ERROR: duplicate #[source] attribute
//~ UNDERLINE: #[ source ]
use mishap::Error;

#[derive(Error, Debug)]
#[error("read failed")]
struct ReadError {
    #[source]
    #[ source ]
    cause: std::io::Error,
}

fn report(e: ReadError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
