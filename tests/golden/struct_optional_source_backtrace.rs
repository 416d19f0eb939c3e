#[error("maybe failed")]
pub struct MaybeError {
    #[source]
    cause: Option<io::Error>,
    #[backtrace]
    backtrace: Option<Backtrace>,
}
