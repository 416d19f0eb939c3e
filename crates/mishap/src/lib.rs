//! `#[derive(Error)]` for your error types.
//!
//! ```
//! use mishap::Error;
//!
//! #[derive(Error, Debug)]
//! #[error("failed to read {path}")]
//! pub struct ReadError {
//!     path: String,
//!     #[source]
//!     cause: std::io::Error,
//! }
//! ```
//!
//! The derive implements `std::error::Error`, `Display` from the `#[error("...")]`
//! templates (or forwarded with `#[error(transparent)]`), and `From` for fields marked
//! `#[from]`. Fields marked `#[source]` (or named `source`, or `#[from]`) are returned
//! by `source()`.
#![cfg_attr(mishap_provide, feature(error_generic_member_access))]

pub use mishap_derive::Error;

#[doc(hidden)]
#[path = "private.rs"]
pub mod __private;
