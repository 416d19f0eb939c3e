//! The error types of a library: generic over the user's backend, with optional
//! sources.
//!
//!     cargo run --offline -p mishap --example library
//!
//! The derive adds the bounds that generic fields need, and only where they are
//! needed: `K: Debug` because a message prints `{key:?}`, `E: Error + 'static` because
//! `E` is a source, and nothing for a parameter that no message or source uses.
//! An `Option<_>` source is the error's source when it is `Some`, and nothing when it
//! is `None`.

use mishap::Error;
use std::error::Error as _;

/// What a lookup in a [`Store`] can fail with.
#[derive(Error, Debug)]
pub enum StoreError<K, E> {
    #[error("no value for key {key:?}")]
    NotFound { key: K },
    #[error("the backend failed")]
    Backend(#[source] E),
    /// The value did not decode; the decoder's error is kept when there is one.
    #[error("the value for key {key:?} is corrupt")]
    Corrupt {
        key: K,
        #[source]
        cause: Option<DecodeError>,
    },
}

/// A decoder failure, at a byte offset.
#[derive(Error, Debug)]
#[error("invalid byte {byte:#04x} at offset {offset}")]
pub struct DecodeError {
    offset: usize,
    byte: u8,
}

/// Gives up after a number of attempts, keeping the last error when there was one.
#[derive(Error, Debug)]
#[error("gave up after {attempts} attempts")]
pub struct RetryError<E> {
    attempts: u32,
    #[source]
    last: Option<E>,
}

/// A connection ended, with the error that ended it, or cleanly (`None`). `#[from]` on
/// an `Option` field gives `From<E>`, which stores `Some(error)`.
#[derive(Error, Debug)]
#[error("the connection closed")]
pub struct Closed<E> {
    #[from]
    reason: Option<E>,
}

/// A backend of the store.
pub trait Backend {
    type Error: std::error::Error + 'static;
    fn get(&self, key: &str) -> Result<Option<Vec<u8>>, Self::Error>;
}

pub struct Store<B>(B);

impl<B: Backend> Store<B> {
    /// Values are ASCII text; anything else is corrupt.
    pub fn get<'k>(&self, key: &'k str) -> Result<String, StoreError<&'k str, B::Error>> {
        let bytes = self.0.get(key).map_err(StoreError::Backend)?;
        let bytes = bytes.ok_or(StoreError::NotFound { key })?;
        if bytes.is_empty() {
            return Err(StoreError::Corrupt { key, cause: None });
        }
        match bytes.iter().position(|b| !b.is_ascii()) {
            Some(offset) => Err(StoreError::Corrupt {
                key,
                cause: Some(DecodeError { offset, byte: bytes[offset] }),
            }),
            None => Ok(String::from_utf8(bytes).expect("ASCII is UTF-8")),
        }
    }
}

/// A backend that is offline for some keys.
#[derive(Error, Debug)]
#[error("backend offline")]
pub struct Offline;

struct Memory;

impl Backend for Memory {
    type Error = Offline;
    fn get(&self, key: &str) -> Result<Option<Vec<u8>>, Offline> {
        match key {
            "name" => Ok(Some(b"mishap".to_vec())),
            "empty" => Ok(Some(Vec::new())),
            "binary" => Ok(Some(vec![b'a', 0xff, b'b'])),
            "remote" => Err(Offline),
            _ => Ok(None),
        }
    }
}

/// Prints the error and its sources on one line.
fn show(what: &str, error: &dyn std::error::Error) {
    let mut line = format!("{what}: {error}");
    let mut source = error.source();
    while let Some(cause) = source {
        line += &format!(" <- {cause}");
        source = cause.source();
    }
    println!("{line}");
}

fn retry<T, E>(attempts: u32, mut step: impl FnMut() -> Result<T, E>) -> Result<T, RetryError<E>> {
    let mut last = None;
    for _ in 0..attempts {
        match step() {
            Ok(value) => return Ok(value),
            Err(error) => last = Some(error),
        }
    }
    Err(RetryError { attempts, last })
}

fn main() {
    let store = Store(Memory);
    println!("name: {}", store.get("name").expect("present"));
    for key in ["missing", "empty", "binary", "remote"] {
        let error = store.get(key).expect_err("fails");
        show(key, &error);
    }

    let corrupt = store.get("empty").expect_err("fails");
    assert!(corrupt.source().is_none(), "a `None` source is no source");

    let error = retry(3, || store.get("remote")).expect_err("always offline");
    show("retry", &error);
    let zero = retry(0, || store.get("remote")).expect_err("never tried");
    assert!(zero.source().is_none());

    let closed: Closed<Offline> = Offline.into();
    show("closed", &closed);
    assert!(closed.source().is_some());
    let clean: Closed<Offline> = Closed { reason: None };
    show("clean", &clean);
}
