#[error("parse failed")]
pub struct ParseError(#[from] std::num::ParseIntError, std::backtrace::Backtrace);
