//! `#[derive(Error)]` for your own error types.
//!
//! Write the message of each error with `#[error("...")]`, mark the error that caused
//! it with `#[source]` or `#[from]`, and the derive implements [`std::error::Error`],
//! [`Display`](core::fmt::Display) and [`From`] for you. The generated code is what
//! you would write by hand; the types stay yours and mishap never shows up in your
//! public interface.
//!
//! ```
//! use mishap::Error;
//! use std::path::PathBuf;
//!
//! #[derive(Error, Debug)]
//! pub enum ConfigError {
//!     #[error("cannot read {path}")]
//!     Read {
//!         path: PathBuf,
//!         #[source]
//!         cause: std::io::Error,
//!     },
//!     #[error("line {line}: unknown key `{key}`")]
//!     UnknownKey { line: usize, key: String },
//!     #[error("invalid port number")]
//!     Port(#[from] std::num::ParseIntError),
//! }
//!
//! fn port(text: &str) -> Result<u16, ConfigError> {
//!     Ok(text.trim().parse()?) // ParseIntError -> ConfigError::Port
//! }
//!
//! let error = ConfigError::UnknownKey { line: 3, key: "colour".into() };
//! assert_eq!(error.to_string(), "line 3: unknown key `colour`");
//!
//! let error = port("eighty").unwrap_err();
//! assert_eq!(error.to_string(), "invalid port number");
//! assert_eq!(
//!     std::error::Error::source(&error).unwrap().to_string(),
//!     "invalid digit found in string"
//! );
//! ```
//!
//! Depend on `mishap` and derive `Error` together with `Debug` (the error trait
//! requires it). mishap needs Rust 1.95 or newer; the stable compiler is enough, and
//! a nightly compiler adds backtrace forwarding through `provide` (see
//! [Backtraces](#backtraces)). The derive's engine is C++20, compiled once by the
//! build script of `mishap-derive`; it needs a C++20 compiler (g++ 11 or newer,
//! clang 14 or newer), taken from `CXX` when set.
//!
//! To see the code the derive writes, `mishap-expand FILE.rs` prints the expansion of
//! every `#[derive(Error)]` in a file (`--full`: the whole file, with each derive
//! replaced by its output). Install it from a checkout of mishap's repository with
//! `cargo install --path tools/mishap-expand`.
//!
//! # Messages
//!
//! `#[error("...")]` on a struct, or on each variant of an enum, is the error's
//! `Display`. Inside the message, a placeholder names a field directly: `{path}` for
//! a named field, `{0}`, `{1}`, ... for tuple fields. Everything the standard
//! formatting macros accept after a colon works as usual: `{0:?}` formats with
//! `Debug`, `{code:#x}` as hexadecimal, `{value:>8.2}` with width and precision, and
//! `{{` and `}}` are literal braces. Paths (`Path`, `PathBuf`) are shown with their
//! `.display()`.
//!
//! ```
//! use mishap::Error;
//! use std::path::PathBuf;
//!
//! #[derive(Error, Debug)]
//! #[error("{path}: byte {offset:#06x} is {byte:?}, expected {{ or [")]
//! pub struct Syntax {
//!     path: PathBuf,
//!     offset: usize,
//!     byte: char,
//! }
//!
//! #[derive(Error, Debug)]
//! #[error("value {0} is outside {1}..={2}")]
//! pub struct OutOfRange(i64, i64, i64);
//!
//! let e = Syntax { path: "input.json".into(), offset: 26, byte: '}' };
//! assert_eq!(e.to_string(), "input.json: byte 0x001a is '}', expected { or [");
//! assert_eq!(OutOfRange(12, 0, 10).to_string(), "value 12 is outside 0..=10");
//! ```
//!
//! More arguments may follow the message, as in `format!`. In them, a field is
//! written `.name` or `.0`; any expression works, and `name = expr` gives a
//! placeholder a value of its own:
//!
//! ```
//! use mishap::Error;
//!
//! #[derive(Error, Debug)]
//! #[error("read {} of {} bytes ({percent}%)", .0, .1, percent = .0 * 100 / .1)]
//! pub struct ShortRead(u64, u64);
//!
//! #[derive(Error, Debug)]
//! #[error("{} has no field `{}`", .kind.to_uppercase(), .names.join("."))]
//! pub struct NoField {
//!     kind: String,
//!     names: Vec<String>,
//! }
//!
//! assert_eq!(ShortRead(3, 4).to_string(), "read 3 of 4 bytes (75%)");
//! let e = NoField { kind: "table".into(), names: vec!["a".into(), "b".into()] };
//! assert_eq!(e.to_string(), "TABLE has no field `a.b`");
//! ```
//!
//! A field whose name is a keyword is declared with the raw-identifier prefix, `r#type`,
//! and the message may name it with the prefix or without: `{r#type}` and `{type}` both
//! name the field and format it like any other field (`.r#type` in the arguments).
//!
//! ```
//! use mishap::Error;
//!
//! #[derive(Error, Debug)]
//! #[error("remote error ({type}), {} bytes", .r#type.len())]
//! pub struct Remote {
//!     r#type: String,
//! }
//!
//! let e = Remote { r#type: "timeout".into() };
//! assert_eq!(e.to_string(), "remote error (timeout), 7 bytes");
//! ```
//!
//! A placeholder that is not a field, such as a constant in scope, is passed through
//! as `name = name`. A message on the enum itself applies to every variant that has
//! none of its own. An error without any `#[error(...)]` gets no `Display` from the
//! derive, so you can write your own:
//!
//! ```
//! use mishap::Error;
//! use std::fmt;
//!
//! const LIMIT: usize = 64;
//!
//! #[derive(Error, Debug)]
//! #[error("request failed (limit {LIMIT} KiB)")]
//! pub enum Request {
//!     TooLarge,
//!     #[error("request timed out after {0} s")]
//!     Timeout(u32),
//! }
//!
//! #[derive(Error, Debug)]
//! pub struct Custom {
//!     code: u16,
//! }
//!
//! impl fmt::Display for Custom {
//!     fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
//!         write!(f, "code {}", self.code)
//!     }
//! }
//!
//! assert_eq!(Request::TooLarge.to_string(), "request failed (limit 64 KiB)");
//! assert_eq!(Request::Timeout(30).to_string(), "request timed out after 30 s");
//! assert_eq!(Custom { code: 7 }.to_string(), "code 7");
//! ```
//!
//! # Sources
//!
//! The source of an error is what [`Error::source`](std::error::Error::source)
//! returns: the error that caused it. It is the field marked `#[source]`, or the field
//! marked `#[from]`, or else a named field called `source`. Its type must implement
//! `std::error::Error + 'static`; boxed trait objects such as
//! `Box<dyn Error + Send + Sync>` work. An `Option` field is the source when it is
//! `Some`.
//!
//! ```
//! use mishap::Error;
//! use std::error::Error as _;
//!
//! #[derive(Error, Debug)]
//! #[error("plugin {name} failed")]
//! pub struct PluginError {
//!     name: String,
//!     #[source]
//!     cause: Box<dyn std::error::Error + Send + Sync>,
//! }
//!
//! #[derive(Error, Debug)]
//! #[error("lookup failed")]
//! pub struct Lookup {
//!     source: std::io::Error, // the source by its name
//! }
//!
//! #[derive(Error, Debug)]
//! #[error("shutdown")]
//! pub struct Shutdown {
//!     #[source]
//!     reason: Option<std::io::Error>,
//! }
//!
//! let e = PluginError { name: "lint".into(), cause: "bad config".into() };
//! assert_eq!(e.source().unwrap().to_string(), "bad config");
//! let e = Lookup { source: std::io::ErrorKind::NotFound.into() };
//! assert_eq!(e.source().unwrap().to_string(), "entity not found");
//! assert!(Shutdown { reason: None }.source().is_none());
//! ```
//!
//! # Conversions with `#[from]`
//!
//! `#[from]` on a field generates `From<FieldType>`, so that `?` converts the field's
//! error into yours; the field is also the source. The struct or variant may hold
//! nothing but that field and, optionally, a backtrace (which the conversion
//! captures, see below). On an `Option<E>` field the conversion is `From<E>` and
//! stores `Some`.
//!
//! ```
//! use mishap::Error;
//! use std::error::Error as _;
//!
//! #[derive(Error, Debug)]
//! pub enum LoadError {
//!     #[error("cannot read the file")]
//!     Io(#[from] std::io::Error),
//!     #[error("not a number")]
//!     Number {
//!         #[from]
//!         cause: std::num::ParseFloatError,
//!     },
//! }
//!
//! fn load(text: &str) -> Result<f64, LoadError> {
//!     if text.is_empty() {
//!         Err(std::io::Error::from(std::io::ErrorKind::UnexpectedEof))?;
//!     }
//!     Ok(text.parse::<f64>()?)
//! }
//!
//! assert!(matches!(load(""), Err(LoadError::Io(_))));
//! let e = load("x").unwrap_err();
//! assert_eq!(e.to_string(), "not a number");
//! assert_eq!(e.source().unwrap().to_string(), "invalid float literal");
//! assert_eq!(load("2.5").unwrap(), 2.5);
//! ```
//!
//! # Transparent errors
//!
//! `#[error(transparent)]` forwards both `Display` and `source` to the only field, so
//! the wrapper looks exactly like the error it holds. This hides an error's
//! representation behind a type of your own, or passes one variant's error through
//! unchanged. On the enum itself it applies to every variant without a message.
//!
//! ```
//! use mishap::Error;
//!
//! /// The public error; its representation can change without breaking users.
//! #[derive(Error, Debug)]
//! #[error(transparent)]
//! pub struct PublicError(#[from] Repr);
//!
//! #[derive(Error, Debug)]
//! enum Repr {
//!     #[error("the queue is full")]
//!     Full,
//!     #[error(transparent)]
//!     Io(#[from] std::io::Error),
//! }
//!
//! let e = PublicError::from(Repr::Full);
//! assert_eq!(e.to_string(), "the queue is full");
//! let e = PublicError::from(Repr::from(std::io::Error::other("disk on fire")));
//! assert_eq!(e.to_string(), "disk on fire");
//!
//! #[derive(Error, Debug)]
//! #[error(transparent)]
//! pub enum Either {
//!     Io(std::io::Error),
//!     Fmt(std::fmt::Error),
//!     #[error("neither")]
//!     Neither,
//! }
//!
//! let e = Either::Io(std::io::ErrorKind::TimedOut.into());
//! assert_eq!(e.to_string(), "timed out");
//! assert_eq!(Either::Neither.to_string(), "neither");
//! ```
//!
//! # Backtraces
//!
//! A field of type [`std::backtrace::Backtrace`] holds the error's backtrace; so does
//! a field marked `#[backtrace]`, of another type or an `Option`. The `From`
//! implementation of a `#[from]` field fills it with `Backtrace::capture()`, which
//! records frames when the environment asks for them (`RUST_BACKTRACE=1` or
//! `RUST_LIB_BACKTRACE=1`). This works on the stable compiler:
//!
//! ```
//! use mishap::Error;
//! use std::backtrace::Backtrace;
//!
//! #[derive(Error, Debug)]
//! #[error("the index is corrupt")]
//! pub struct IndexError {
//!     #[from]
//!     source: std::io::Error,
//!     backtrace: Backtrace,
//! }
//!
//! /// Any type that `From<Backtrace>` builds works, as does an `Option`.
//! #[derive(Error, Debug)]
//! pub enum Shared {
//!     #[error("shared")]
//!     Arc(#[from] std::fmt::Error, #[backtrace] std::sync::Arc<Backtrace>),
//!     #[error("maybe")]
//!     Maybe(#[from] std::io::Error, #[backtrace] Option<Backtrace>),
//! }
//!
//! let e = IndexError::from(std::io::Error::other("short read"));
//! println!("{e}, captured at:\n{}", e.backtrace);
//!
//! let e = Shared::from(std::io::Error::other("gone"));
//! assert!(matches!(e, Shared::Maybe(_, Some(_))));
//! let _ = Shared::from(std::fmt::Error);
//! ```
//!
//! Handing the backtrace to code that only holds a `&dyn Error` needs
//! [`Error::provide`](std::error::Error), which is unstable (the
//! `error_generic_member_access` feature). mishap's build scripts check whether the
//! compiler offers it. When it does (a nightly compiler, or `RUSTC_BOOTSTRAP=1`), the
//! derive also writes a `provide` method for every type with a backtrace field: it
//! first hands the request on to the source, if there is one, then provides its own
//! backtrace (with `#[backtrace]` on the source field, the request goes to the source
//! alone). A macro of this crate writes the method and uses the unstable API on the
//! deriving crate's behalf, so that crate enables no feature and builds alike on
//! stable and on nightly; only code that asks for the backtrace, through
//! `std::error::request_ref`, needs `#![feature(error_generic_member_access)]`. On a
//! stable compiler no `provide` method is written, but a `#[backtrace]` field is
//! still checked to be a `Backtrace`, a type that dereferences to one, or an `Option`
//! of either, so that both compilers reject the same fields.
//!
//! ```
//! # #![cfg_attr(mishap_provide, feature(error_generic_member_access))]
//! # #[cfg(mishap_provide)] {
//! // On nightly; the feature is for `request_ref` only, not for the derive.
//! use mishap::Error;
//! use std::backtrace::Backtrace;
//!
//! #[derive(Error, Debug)]
//! #[error("inner")]
//! pub struct Inner {
//!     backtrace: Backtrace,
//! }
//!
//! #[derive(Error, Debug)]
//! #[error("outer")]
//! pub struct Outer {
//!     #[source]
//!     #[backtrace]
//!     inner: Inner,
//! }
//!
//! let e = Outer { inner: Inner { backtrace: Backtrace::capture() } };
//! let found = std::error::request_ref::<Backtrace>(&e as &dyn std::error::Error);
//! assert!(std::ptr::eq(found.unwrap(), &e.inner.backtrace));
//! # }
//! ```
//!
//! # Generic errors
//!
//! The derive adds the trait bounds that generic fields need, and only those: a
//! field shown with `{}` needs `Display`, with `{:?}` `Debug`; a generic source needs
//! `std::error::Error + 'static`. The error implementation of a generic type also
//! requires `Self: Debug + Display`. Parameters that no message and no source uses
//! stay unbounded.
//!
//! ```
//! use mishap::Error;
//!
//! #[derive(Error, Debug)]
//! pub enum Parse<T, E> {
//!     #[error("unexpected {0:?}")]
//!     Unexpected(T),
//!     #[error("the reader failed")]
//!     Reader(#[source] E),
//!     #[error("{value} is not allowed here")]
//!     NotAllowed { value: T },
//! }
//!
//! let e: Parse<char, std::fmt::Error> = Parse::Unexpected('}');
//! assert_eq!(e.to_string(), "unexpected '}'");
//! let e: Parse<u8, std::fmt::Error> = Parse::NotAllowed { value: 0 };
//! assert_eq!(e.to_string(), "0 is not allowed here");
//! let e: Parse<u8, std::fmt::Error> = Parse::Reader(std::fmt::Error);
//! assert!(std::error::Error::source(&e).is_some());
//! ```
//!
//! # Mistakes the derive reports
//!
//! Attributes in the wrong place or in contradictory combinations are reported at the
//! attribute, field or variant concerned, with one message per derive; see the
//! [`Error`] derive for the list. A field whose type does not fit its use is
//! reported by the compiler at the message or attribute that uses it, in the field
//! type's terms: "`Meta` doesn't implement `std::fmt::Display`" for `{meta}`, "`String`
//! is not an error: it doesn't implement `std::error::Error`" for a `#[source]`,
//! `#[from]` or transparent field.
//!
//! # Seeing the expansion
//!
//! `mishap-expand`, a tool in this repository (`tools/mishap-expand`), prints what
//! `#[derive(Error)]` expands to for the items of a Rust file; the README says how to
//! build and run it.

// Where the compiler has them (see build.rs): the derive's `provide` methods are
// written by a macro of this crate that may use the unstable API on the caller's behalf.
#![cfg_attr(mishap_provide, feature(error_generic_member_access, allow_internal_unstable))]
#![cfg_attr(mishap_provide, allow(internal_features))]

/// Derives `std::error::Error`, `Display` and `From` for a struct or an enum.
///
/// # Attributes
///
/// | Attribute | Where | Effect |
/// |---|---|---|
/// | `#[error("message", args...)]` | struct, enum, variant | `Display` writes the message; `{field}`, `{0}`, `{0:?}` name fields, `.field` and `.0` in the arguments |
/// | `#[error(transparent)]` | struct, enum, variant with one field | `Display` and `source` forward to that field |
/// | `#[source]` | field | the field is the error's source |
/// | `#[from]` | field | `From<FieldType>`; the field is also the source |
/// | `#[backtrace]` | field | the field holds the backtrace; on the source, `provide` forwards to it |
///
/// A field named `source` is the source without an attribute, and a field of type
/// `Backtrace` holds the backtrace without one. See the [crate documentation](crate)
/// for the guide.
///
/// # Diagnostics
///
/// Each misuse below stops the derive with one error at the attribute, field or
/// variant concerned. The derive still implements `Error` and `Display` for the type,
/// so that the rest of the crate reports no further errors about it.
///
/// An attribute in the wrong place: `#[source]`, `#[from]` and `#[backtrace]` belong
/// on fields, `#[error(...)]` on the type or its variants.
///
/// ```compile_fail
/// # use mishap::Error;
/// #[derive(Error, Debug)]
/// #[error("cannot load")]
/// #[source] // not expected here; the #[source] attribute belongs on a specific field
/// pub struct Load {
///     cause: std::io::Error,
/// }
/// ```
///
/// ```compile_fail
/// # use mishap::Error;
/// #[derive(Error, Debug)]
/// #[error("cannot load")]
/// pub struct Load {
///     #[error("{0}")] // not expected here; the #[error(...)] attribute belongs on top of a struct or an enum variant
///     cause: std::io::Error,
/// }
/// ```
///
/// A message missing where others have one: once an enum has a message for some
/// variants, every variant needs one (or `transparent`).
///
/// ```compile_fail
/// # use mishap::Error;
/// #[derive(Error, Debug)]
/// pub enum Fetch {
///     #[error("timed out")]
///     Timeout,
///     Refused, // missing #[error("...")] display attribute
/// }
/// ```
///
/// Attributes that contradict each other:
///
/// ```compile_fail
/// # use mishap::Error;
/// #[derive(Error, Debug)]
/// #[error(transparent)]
/// #[error("wrapped")] // cannot have both #[error(transparent)] and a display attribute
/// pub struct Wrapped(std::io::Error);
/// ```
///
/// ```compile_fail
/// # use mishap::Error;
/// #[derive(Error, Debug)]
/// #[error("cannot load")]
/// pub struct Load {
///     #[source]
///     cause: std::io::Error,
///     #[from] // #[from] is only supported on the source field, not any other field
///     other: std::fmt::Error,
/// }
/// ```
///
/// ```compile_fail
/// # use mishap::Error;
/// #[derive(Error, Debug)]
/// #[error("cannot load {path}")]
/// pub struct Load {
///     #[from] // deriving From requires no fields other than source and backtrace
///     cause: std::io::Error,
///     path: String,
/// }
/// ```
///
/// ```compile_fail
/// # use mishap::Error;
/// #[derive(Error, Debug)]
/// #[error(transparent)] // #[error(transparent)] requires exactly one field
/// pub struct Wrapped {
///     inner: std::io::Error,
///     context: String,
/// }
/// ```
///
/// An attribute given twice, or two conversions from the same type:
///
/// ```compile_fail
/// # use mishap::Error;
/// #[derive(Error, Debug)]
/// #[error("first")]
/// #[error("second")] // only one #[error(...)] attribute is allowed
/// pub struct Twice;
/// ```
///
/// ```compile_fail
/// # use mishap::Error;
/// #[derive(Error, Debug)]
/// pub enum Either {
///     #[error("reading")]
///     Read(#[from] std::io::Error),
///     #[error("writing")]
///     Write(#[from] std::io::Error), // cannot derive From because another variant has the same source type
/// }
/// ```
///
/// A source that cannot be one: its type must be an error, and `'static`.
///
/// ```compile_fail
/// # use mishap::Error;
/// #[derive(Error, Debug)]
/// #[error("cannot load")]
/// pub struct Load<'a> {
///     #[source]
///     cause: &'a std::io::Error, // non-static lifetimes are not allowed in the source of an error, because std::error::Error requires the source is dyn Error + 'static
/// }
/// ```
///
/// ```compile_fail,E0277
/// # use mishap::Error;
/// #[derive(Error, Debug)]
/// #[error("cannot load")]
/// pub struct Load {
///     #[source] // `String` is not an error: it doesn't implement `std::error::Error`
///     cause: String,
/// }
/// ```
///
/// A field shown in a message must implement the trait its placeholder uses:
///
/// ```compile_fail,E0277
/// # use mishap::Error;
/// #[derive(Debug)]
/// pub struct Meta;
///
/// #[derive(Error, Debug)]
/// #[error("bad entry {meta}")] // `Meta` doesn't implement `std::fmt::Display`
/// pub struct Entry {
///     meta: Meta,
/// }
/// ```
///
/// A malformed attribute, or a message naming something that does not exist:
///
/// ```compile_fail
/// # use mishap::Error;
/// #[derive(Error, Debug)]
/// #[error(404)] // expected string literal or `transparent`
/// pub struct NotFound;
/// ```
///
/// ```compile_fail
/// # use mishap::Error;
/// #[derive(Error, Debug)]
/// #[error] // expected attribute arguments in parentheses: #[error(...)]
/// pub struct NotFound;
/// ```
///
/// ```compile_fail,E0425
/// # use mishap::Error;
/// #[derive(Error, Debug)]
/// #[error("no such key {key}")] // cannot find value `key` in this scope
/// pub struct NotFound {
///     name: String,
/// }
/// ```
///
/// Something that is not a struct or an enum:
///
/// ```compile_fail
/// # use mishap::Error;
/// #[derive(Error)]
/// #[error("bits")] // union as errors are not supported
/// pub union Bits {
///     word: u32,
///     bytes: [u8; 4],
/// }
/// ```
pub use mishap_derive::Error;

#[doc(hidden)]
#[path = "private.rs"]
pub mod __private;
