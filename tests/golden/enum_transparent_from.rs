pub enum AppError {
    #[error("bad input")]
    Input { line: usize },
    #[error(transparent)]
    Other(#[from] io::Error),
}
