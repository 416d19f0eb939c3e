// Items that derive Error, among code that does not.
use std::backtrace::Backtrace;
use std::io;

use mishap::Error;

pub const LIMIT: usize = 3;

/// Reading the configuration failed.
#[derive(Debug, Error)]
#[error("failed to read {path}")]
pub struct ReadError {
    path: String,
    #[source]
    cause: io::Error,
}

#[derive(Error, Debug)] // the derive list keeps Debug
pub enum AppError {
    #[error("config")]
    Config(#[from] ReadError),
    #[error("bad value {0:?}, limit {}", LIMIT)]
    Value(i32),
    #[error(transparent)]
    Other(Box<dyn std::error::Error + Send + Sync>),
}

#[derive(Debug)]
#[derive(Error)]
#[error("{message}")]
pub struct Traced {
    message: &'static str,
    backtrace: Backtrace,
}

/// A failure wrapped with the operation that met it.
#[derive(Debug, Error)]
#[error("{op} failed")]
pub struct Wrapped<E>
where
    E: std::error::Error + 'static,
{
    op: &'static str,
    #[source]
    inner: E,
}

pub mod inner {
    #[derive(Debug, mishap::Error)]
    #[error("code {}", .0)]
    pub struct Code(pub u8);

    #[derive(Debug, Clone)]
    pub struct Plain;
}

pub fn read(path: &str) -> Result<String, AppError> {
    std::fs::read_to_string(path)
        .map_err(|cause| ReadError { path: path.to_owned(), cause }.into())
}

#[cfg(test)]
mod tests {
    use super::*;
    use std::error::Error as _;

    #[test]
    fn expanded_code_behaves_like_the_derive() {
        let err = read("/nonexistent/mishap-expand").unwrap_err();
        assert_eq!(err.to_string(), "config");
        let source = err.source().expect("the ReadError");
        assert_eq!(source.to_string(), "failed to read /nonexistent/mishap-expand");
        assert!(source.source().is_some());
        assert_eq!(AppError::Value(-1).to_string(), "bad value -1, limit 3");
        assert_eq!(inner::Code(7).to_string(), "code 7");
        let traced = Traced { message: "m", backtrace: Backtrace::capture() };
        assert_eq!(traced.to_string(), "m");
        let wrapped = Wrapped { op: "code", inner: inner::Code(1) };
        assert_eq!(wrapped.to_string(), "code failed");
        assert_eq!(wrapped.source().unwrap().to_string(), "code 1");
    }
}
