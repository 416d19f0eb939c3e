//! Error types with backtraces, as a library writes them for its users: no feature
//! gate here, whatever the compiler.

use mishap::Error;
use std::backtrace::Backtrace;

#[derive(Error, Debug)]
#[error("cannot read the block")]
pub struct ReadError {
    #[from]
    pub source: std::io::Error,
    pub backtrace: Backtrace,
}

/// Forwards requests for a backtrace to its source.
#[derive(Error, Debug)]
#[error("cannot load the index")]
pub struct LoadError {
    #[source]
    #[backtrace]
    pub read: ReadError,
}

#[derive(Error, Debug)]
pub enum StoreError {
    #[error("corrupt")]
    Corrupt(#[from] std::num::ParseIntError, #[backtrace] Option<Backtrace>),
    #[error("load failed")]
    Load(#[from] #[backtrace] LoadError),
    #[error("generic")]
    Generic {
        #[backtrace]
        trace: std::sync::Arc<Backtrace>,
        #[source]
        cause: ReadError,
    },
}

/// A generic error with a backtrace of its own.
#[derive(Error, Debug)]
#[error("{value:?} rejected")]
pub struct Rejected<T: std::fmt::Debug> {
    pub value: T,
    #[backtrace]
    pub trace: Option<Backtrace>,
}

pub fn read(fail: bool) -> Result<(), ReadError> {
    if fail {
        Err(std::io::Error::other("short read"))?;
    }
    Ok(())
}
