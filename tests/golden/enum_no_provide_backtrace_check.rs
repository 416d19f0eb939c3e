// options: no-provide
pub enum Traced<T> where T: Clone {
    #[error("own")]
    Own(#[backtrace] std::sync::Arc<Backtrace>, #[source] io::Error),
    #[error("shared")]
    Shared(#[from] #[backtrace] Inner),
    #[error("maybe")]
    Maybe { #[backtrace] trace: Option<Backtrace>, value: T },
}
