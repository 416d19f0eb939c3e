#[error("enum level")]
pub enum Inherited {
    A,
    B(#[from] io::Error, Backtrace),
    #[error("own")]
    C,
    D(#[from] fmt::Error),
}
