pub enum Chain {
    #[error("io")]
    Io {
        #[from]
        source: std::io::Error,
        backtrace: std::backtrace::Backtrace,
    },
    #[error("fmt")]
    Fmt(#[from] #[backtrace] std::fmt::Error),
}
