// options: no-provide
#[error("stable")]
pub struct Stable {
    #[from]
    source: io::Error,
    backtrace: Backtrace,
}
