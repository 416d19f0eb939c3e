#[error("traced")]
pub struct Traced {
    #[source]
    cause: Inner,
    #[backtrace]
    trace: Backtrace,
}
