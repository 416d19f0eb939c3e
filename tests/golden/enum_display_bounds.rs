pub enum Shown<T, U> {
    #[error("plain {0}")]
    Plain(T),
    #[error("debug {0:?} at {1}")]
    Debugged(T, usize),
    #[error("values {values:?}, first {first}")]
    Named { values: Vec<U>, first: U },
    #[error("by name")]
    ByName { source: U },
}
