pub enum Basic {
    #[error("first")]
    A,
    #[error("second")]
    B(#[source] io::Error),
    #[error("third")]
    C { code: i32 },
}
