pub enum Converted {
    #[error("traced")]
    Traced(#[from] Inner, #[backtrace] Option<Backtrace>),
    #[error("maybe")]
    Maybe {
        #[from]
        source: Option<io::Error>,
    },
}
