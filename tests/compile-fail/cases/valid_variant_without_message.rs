//~ ERROR: missing #[error("...")] display attribute
//~ UNDERLINE: #[allow(dead_code)]
//~ UNDERLINE:     Read {
//~ UNDERLINE:         path: String,
//~ UNDERLINE:     }
use mishap::Error;

#[derive(Error, Debug)]
enum AppError {
    #[error("config")]
    Config,
    #[allow(dead_code)]
    Read {
        path: String,
    },
}

fn report(e: AppError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
