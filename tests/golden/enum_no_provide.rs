// options: no-provide
pub enum StableEnum {
    #[error("with trace")]
    A(#[from] io::Error, Backtrace),
    #[error("plain")]
    B,
}
