//! Inputs right next to a rejected one, which must derive and behave: `#[from]` beside
//! the fields it allows, sources whose lifetimes are allowed, enums without any message,
//! transparent markers handed down to variants, and attribute forms that are not ours.
#![cfg_attr(mishap_e2e_provide, feature(error_generic_member_access))]

use mishap_e2e::{chain, implements};
use std::backtrace::Backtrace;
use std::error::Error as StdError;
use std::fmt::{self, Display};
use std::io;

use mishap::Error;

#[derive(Error, Debug)]
#[error("leaf")]
struct Leaf;

// `#[from]` with at most one field beside it, and only a backtrace.
#[derive(Error, Debug)]
#[error("only")]
struct OnlyFrom(#[from] Leaf);

#[derive(Error, Debug)]
#[error("plain backtrace")]
struct FromAndPlainBacktrace(#[from] Leaf, Backtrace);

#[derive(Error, Debug)]
#[error("marked backtrace")]
struct FromAndMarkedBacktrace {
    #[from]
    cause: Leaf,
    #[backtrace]
    trace: Backtrace,
}

// The `#[from]` field is its own backtrace field and stands alone.
#[derive(Error, Debug)]
#[error("from is backtrace")]
struct FromIsBacktrace {
    #[from]
    #[backtrace]
    cause: FromAndPlainBacktrace,
}

#[derive(Error, Debug)]
#[error("from and source")]
struct FromAndSource(#[source] #[from] Leaf);

#[derive(Error, Debug)]
enum Variants {
    #[error("io")]
    Io(#[from] io::Error, Backtrace),
    #[error("leaf")]
    Leaf {
        #[from]
        #[backtrace]
        cause: Leaf,
    },
}

#[test]
fn from_next_to_the_field_limit() {
    fn convert<E: From<Leaf> + StdError>() -> E {
        Leaf.into()
    }
    assert_eq!(chain(&convert::<OnlyFrom>()), ["only", "leaf"]);
    assert_eq!(chain(&convert::<FromAndPlainBacktrace>()), ["plain backtrace", "leaf"]);
    assert_eq!(chain(&convert::<FromAndMarkedBacktrace>()), ["marked backtrace", "leaf"]);
    assert_eq!(chain(&convert::<FromAndSource>()), ["from and source", "leaf"]);
    let nested = FromIsBacktrace::from(FromAndPlainBacktrace::from(Leaf));
    assert_eq!(chain(&nested), ["from is backtrace", "plain backtrace", "leaf"]);

    assert_eq!(chain(&Variants::from(Leaf)), ["leaf", "leaf"]);
    let io = Variants::from(io::Error::new(io::ErrorKind::Other, "disk"));
    assert_eq!(chain(&io), ["io", "disk"]);
}

// Sources whose types name only `'static` lifetimes, or lifetimes in places that
// are not looked at.
static LEAF: Leaf = Leaf;

#[derive(Error, Debug)]
#[error("static reference")]
struct StaticReference {
    #[source]
    cause: &'static Leaf,
}

#[derive(Error, Debug)]
#[error("optional static reference")]
struct OptionalStaticReference(#[source] Option<&'static Leaf>);

#[derive(Error, Debug)]
#[error("static from")]
struct StaticFrom(#[from] &'static Leaf);

// Only the source is looked at: other fields may borrow.
#[derive(Error, Debug)]
#[error("reading {name}")]
struct Borrowing<'a> {
    name: &'a str,
    #[source]
    cause: io::Error,
}

#[test]
fn sources_with_allowed_lifetimes() {
    assert_eq!(chain(&StaticReference { cause: &LEAF }), ["static reference", "leaf"]);
    assert_eq!(chain(&OptionalStaticReference(Some(&LEAF))), ["optional static reference", "leaf"]);
    assert_eq!(chain(&OptionalStaticReference(None)), ["optional static reference"]);
    assert_eq!(chain(&StaticFrom::from(&LEAF)), ["static from", "leaf"]);
    let name = String::from("app.toml");
    let borrowing = Borrowing { name: &name, cause: io::Error::new(io::ErrorKind::Other, "gone") };
    assert_eq!(chain(&borrowing), ["reading app.toml", "gone"]);
}

// No message anywhere: the derive writes no `Display`, so a hand-written one is the
// only one; sources and conversions are still derived.
#[derive(Error, Debug)]
enum Unmessaged {
    Plain,
    Wrapped(#[from] Leaf),
    Named { source: io::Error },
}

impl Display for Unmessaged {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str(match self {
            Unmessaged::Plain => "plain",
            Unmessaged::Wrapped(_) => "wrapped",
            Unmessaged::Named { .. } => "named",
        })
    }
}

// A transparent variant beside one without any marker: still no message to derive a
// `Display` from, while the source is forwarded.
#[derive(Error, Debug)]
enum PartlyTransparent {
    #[error(transparent)]
    Inner(OnlyFrom),
    Other,
}

impl Display for PartlyTransparent {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("partly")
    }
}

// No variant at all: every variant (none) is transparent, so it has a display.
#[derive(Error, Debug)]
enum Never {}

#[test]
fn enums_without_messages() {
    assert_eq!(chain(&Unmessaged::Plain), ["plain"]);
    assert_eq!(chain(&Unmessaged::from(Leaf)), ["wrapped", "leaf"]);
    let named = Unmessaged::Named { source: io::Error::new(io::ErrorKind::Other, "io") };
    assert_eq!(chain(&named), ["named", "io"]);
    // Forwarded: the source of the inner error, not the inner error itself.
    assert_eq!(chain(&PartlyTransparent::Inner(OnlyFrom(Leaf))), ["partly", "leaf"]);
    assert_eq!(chain(&PartlyTransparent::Other), ["partly"]);
    assert!(implements!(Never: StdError + Display));
}

// The enum's transparent marker reaches the variants without a message of their own;
// a variant with its own message keeps it.
#[derive(Error, Debug)]
#[error(transparent)]
enum Forwarding {
    Wrapped(OnlyFrom),
    Leaf(#[from] Leaf),
    #[error("own message")]
    Own,
}

#[derive(Error, Debug)]
#[error(transparent)]
struct TransparentFrom {
    #[from]
    inner: Leaf,
}

#[test]
fn transparent_markers_with_one_field() {
    assert_eq!(chain(&Forwarding::Wrapped(OnlyFrom(Leaf))), ["only", "leaf"]);
    assert_eq!(chain(&Forwarding::from(Leaf)), ["leaf"]);
    assert_eq!(chain(&Forwarding::Own), ["own message"]);
    assert_eq!(chain(&TransparentFrom::from(Leaf)), ["leaf"]);
}

// Attribute forms the derive leaves alone: `from` with arguments, and a trailing
// comma after the template.
#[derive(Error, Debug)]
#[error("foreign from",)]
struct ForeignFrom {
    #[from(other_derive)]
    #[allow(dead_code)]
    cause: io::Error,
    #[from = "other"]
    #[allow(dead_code)]
    extra: u8,
}

#[derive(Error, Debug)]
#[error("later from")]
struct LaterFrom(#[from(other_derive)] #[from] Leaf);

#[test]
fn attribute_forms_that_are_not_ours() {
    assert!(!implements!(ForeignFrom: From<io::Error>));
    let foreign = ForeignFrom { cause: io::Error::new(io::ErrorKind::Other, "x"), extra: 0 };
    assert_eq!(chain(&foreign), ["foreign from"]);
    assert_eq!(chain(&LaterFrom::from(Leaf)), ["later from", "leaf"]);
}
