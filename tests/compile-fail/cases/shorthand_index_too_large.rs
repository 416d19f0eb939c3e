//~ ERROR: number too large to fit in target type
//~ UNDERLINE: 4294967296
use mishap::Error;

#[derive(Error, Debug)]
enum AppError {
    #[error("{}", describe(&[.4294967296]))]
    Limit(u32),
}

fn describe(_: &[u32]) -> &'static str {
    "limit"
}

fn report(e: AppError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
