//~ ERROR: duplicate #[source] attribute
//~ UNDERLINE: #[ source ]
use mishap::Error;

#[derive(Error, Debug)]
enum AppError {
    #[error("io")]
    Io(#[source] std::io::Error, #[ source ] std::io::Error),
}

fn report(e: AppError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
