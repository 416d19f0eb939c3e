#[error("with backtrace: {msg}")]
pub struct Traced {
    msg: &'static str,
    backtrace: std::backtrace::Backtrace,
}
