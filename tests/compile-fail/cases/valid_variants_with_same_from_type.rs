//~ ERROR: cannot derive From because another variant has the same source type
//~ UNDERLINE: /// Écriture.
//~ UNDERLINE:         #[from]
//~ UNDERLINE:         r#type: std::io::Error
use mishap::Error;

#[derive(Error, Debug)]
enum AppError {
    #[error("read")]
    Read(#[from] std::io::Error),
    #[error("write")]
    Write {
        /// Écriture.
        #[from]
        r#type: std::io::Error,
    },
}

fn report(e: AppError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
