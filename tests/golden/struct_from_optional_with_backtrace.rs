#[error("optional")]
pub struct OptionalFrom {
    #[from]
    source: Option<io::Error>,
    backtrace: Backtrace,
}
