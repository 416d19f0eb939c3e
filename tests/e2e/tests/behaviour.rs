//! Transparent wrappers and generic items: what their implementations forward to,
//! and that each implementation requires exactly the bounds its fields need, no more
//! and no fewer.

use mishap::Error;
use mishap_e2e::{chain, implements, io_error};
use std::error::Error as StdError;
use std::fmt::{self, Debug, Display};
use std::io;
use std::marker::PhantomData;
use std::path::Path;

#[derive(Error, Debug)]
#[error("leaf")]
struct Leaf;

#[derive(Error, Debug)]
#[error("branch")]
struct Branch {
    #[source]
    cause: Leaf,
}

/// Neither `Debug` nor `Display` nor an error.
struct Opaque;

#[derive(Error, Debug)]
#[error(transparent)]
struct Boxed {
    inner: Box<dyn StdError + Send + Sync>,
}

#[derive(Error, Debug)]
#[error(transparent)]
struct Wrap<E>(E);

/// An error that borrows, so that it is not `'static`.
#[derive(Debug)]
struct Borrowed<'s> {
    text: &'s str,
    cause: Leaf,
}

impl Display for Borrowed<'_> {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str(self.text)
    }
}

impl StdError for Borrowed<'_> {
    fn source(&self) -> Option<&(dyn StdError + 'static)> {
        Some(&self.cause)
    }
}

#[test]
fn transparent_forwards_message_and_source_of_the_inner_error() {
    let boxed = Boxed { inner: Box::new(Branch { cause: Leaf }) };
    assert_eq!(chain(&boxed), ["branch", "leaf"]);
    assert_eq!(chain(&Wrap(io_error("disk full"))), ["disk full"]);
    // The wrapped error needs only `std::error::Error`, not `'static`.
    let text = String::from("short-lived");
    let wrapped = Wrap(Borrowed { text: &text, cause: Leaf });
    assert_eq!(chain(&wrapped), ["short-lived", "leaf"]);
}

#[derive(Error, Debug)]
#[error("wrapped")]
struct Wrapped<E> {
    #[source]
    cause: E,
}

#[derive(Error, Debug)]
#[error("maybe wrapped")]
struct MaybeWrapped<E>(#[source] Option<E>);

/// A generic item whose fields need no bounds; `Debug` written by hand without any.
#[derive(Error)]
#[error("tagged")]
struct Tagged<T> {
    tag: PhantomData<T>,
}

impl<T> Debug for Tagged<T> {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("Tagged")
    }
}

#[derive(Error, Debug)]
enum Generic<T, E>
where
    T: Debug,
{
    #[error("first")]
    First(#[source] Option<T>),
    #[error(transparent)]
    Second(E),
    #[error("third")]
    Third { values: Vec<T> },
}

#[test]
fn generic_items_work_where_their_bounds_hold() {
    assert_eq!(chain(&Wrapped { cause: Branch { cause: Leaf } }), ["wrapped", "branch", "leaf"]);
    assert_eq!(chain(&MaybeWrapped(Some(Leaf))), ["maybe wrapped", "leaf"]);
    assert_eq!(chain(&MaybeWrapped::<Leaf>(None)), ["maybe wrapped"]);
    assert_eq!(chain(&Tagged::<Opaque> { tag: PhantomData }), ["tagged"]);

    type G = Generic<io::Error, Branch>;
    assert_eq!(chain(&G::First(Some(io_error("eof")))), ["first", "eof"]);
    assert_eq!(chain(&G::First(None)), ["first"]);
    assert_eq!(chain(&G::Second(Branch { cause: Leaf })), ["branch", "leaf"]);
    assert_eq!(chain(&G::Third { values: vec![] }), ["third"]);
}

#[test]
fn each_implementation_requires_exactly_the_inferred_bounds() {
    // A source field needs its type (unwrapped from `Option`) to be an error.
    assert!(implements!(Wrapped<Leaf>: StdError));
    assert!(!implements!(Wrapped<String>: StdError));
    assert!(implements!(Wrapped<String>: Display));
    assert!(implements!(MaybeWrapped<Leaf>: StdError));
    assert!(!implements!(MaybeWrapped<String>: StdError));

    // A transparent field needs `Error` for the error and `Display` for the message.
    assert!(implements!(Wrap<Leaf>: StdError));
    assert!(implements!(Wrap<String>: Display));
    assert!(!implements!(Wrap<String>: StdError));
    assert!(!implements!(Wrap<Opaque>: Display));

    // Nothing in the fields needs a bound, so the parameter gets none.
    assert!(implements!(Tagged<Opaque>: Display));
    assert!(implements!(Tagged<Opaque>: StdError));

    // Only `T` as a source and `E` as the transparent field are bounded; a generic
    // field without a placeholder adds nothing to the message's bounds.
    assert!(implements!(Generic<io::Error, Leaf>: StdError));
    assert!(!implements!(Generic<String, Leaf>: StdError));
    assert!(!implements!(Generic<io::Error, String>: StdError));
    assert!(implements!(Generic<String, String>: Display));
    assert!(!implements!(Generic<String, Opaque>: Display));
}

#[derive(Error, Debug)]
#[error("cannot read {path}")]
struct ReadAt<'a> {
    path: &'a Path,
    #[source]
    cause: io::Error,
}

#[derive(Error, Debug)]
#[error("{N} bytes expected")]
struct Short<const N: usize> {
    data: [u8; N],
}

#[test]
fn lifetime_and_const_parameters_need_no_bounds() {
    let name = String::from("/srv/data");
    let e = ReadAt { path: Path::new(&name), cause: io_error("gone") };
    assert_eq!(chain(&e), ["cannot read /srv/data", "gone"]);
    let short = Short::<4> { data: [0; 4] };
    assert_eq!(short.to_string(), "4 bytes expected");
    assert_eq!(short.data.len(), 4);
}

#[derive(Error, Debug)]
enum Never {}

#[derive(Error, Debug)]
#[error("enum level")]
enum Inherited {
    Unit,
    Converted(#[from] io::Error),
    #[error("own message")]
    Own,
}

#[test]
fn enums_without_variants_or_with_an_enum_level_message() {
    assert!(implements!(Never: StdError));
    assert_eq!(chain(&Inherited::Unit), ["enum level"]);
    assert_eq!(chain(&Inherited::from(io_error("eof"))), ["enum level", "eof"]);
    assert_eq!(chain(&Inherited::Own), ["own message"]);
}
