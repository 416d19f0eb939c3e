#[error("wrapped")]
pub struct Wrapped {
    #[from]
    #[backtrace]
    source: Inner,
}
