//! Error types declared through `macro_rules!` macros. The derive is invoked inside the
//! macro's definition while the helper attributes, the field names and the messages come
//! from the macro's caller, so the generated code must resolve `self`, its own pattern
//! bindings and the user's fields each where they were made.
#![cfg_attr(mishap_e2e_provide, feature(error_generic_member_access))]

use mishap::Error;
use mishap_e2e::{chain, enable_backtrace_capture, io_error};
use std::backtrace::Backtrace;

/// A tuple struct with one field; the struct's and the field's attributes are forwarded.
macro_rules! tuple_struct {
    ($(#[$m:meta])* $name:ident($(#[$f:meta])* $ty:ty)) => {
        #[derive(Error, Debug)]
        $(#[$m])*
        pub struct $name($(#[$f])* pub $ty);
    };
}

/// A struct with named fields, each with its attributes and a visibility that may be
/// empty.
macro_rules! named_struct {
    ($(#[$m:meta])* $name:ident { $($(#[$f:meta])* $fvis:vis $field:ident: $ty:ty),* $(,)? }) => {
        #[derive(Error, Debug)]
        $(#[$m])*
        pub struct $name { $($(#[$f])* $fvis $field: $ty),* }
    };
}

/// An enum of one-field tuple variants.
macro_rules! tuple_enum {
    ($(#[$m:meta])* $name:ident {
        $($(#[$vm:meta])* $variant:ident($(#[$f:meta])* $ty:ty)),* $(,)?
    }) => {
        #[derive(Error, Debug)]
        $(#[$m])*
        pub enum $name { $($(#[$vm])* $variant($(#[$f])* $ty)),* }
    };
}

/// An enum of variants with named fields.
macro_rules! named_enum {
    ($name:ident {
        $($(#[$vm:meta])* $variant:ident { $($(#[$f:meta])* $field:ident: $ty:ty),* $(,)? }),* $(,)?
    }) => {
        #[derive(Error, Debug)]
        pub enum $name { $($(#[$vm])* $variant { $($(#[$f])* $field: $ty),* }),* }
    };
}

/// The whole item as the caller's tokens, only the derive from the macro.
macro_rules! derived {
    ($($item:tt)*) => {
        #[derive(Error, Debug)]
        $($item)*
    };
}

tuple_struct!(#[error("leaf {0}")] Leaf(u8));
tuple_struct!(#[error("wrapped")] Wrapped(#[source] std::io::Error));
tuple_struct!(#[error(transparent)] Opaque(std::io::Error));
tuple_struct!(#[error("converted")] Converted(#[from] Leaf));
tuple_struct!(#[error(transparent)] Forward(Wrapped));

named_struct!(#[error("cannot read {path}")] ReadFailed { pub path: String, source: std::io::Error });
named_struct!(#[error("traced {cause}")] Traced { #[from] cause: Leaf, #[backtrace] trace: Backtrace });
named_struct!(#[error("shared")] Shared { #[from] #[backtrace] pub(crate) source: Traced });
named_struct!(#[error(transparent)] Clear { inner: Wrapped });
// A type passed as `$ty:ty` arrives in an invisible group: `Option<...>` and `Backtrace`
// must still be recognised inside it.
tuple_struct!(#[error("maybe typed")] MaybeTyped(#[source] Option<Leaf>));
named_struct!(#[error("typed trace")] TypedTrace { #[source] cause: Option<Traced>, backtrace: Backtrace });
named_struct!(#[error("from typed")] FromTyped { #[from] cause: Option<Leaf>, #[backtrace] trace: Option<Backtrace> });

tuple_enum!(Outer {
    #[error(transparent)] Io(std::io::Error),
    #[error("via {0}")] Leafy(#[from] Leaf),
    #[error("around")] Around(#[source] Wrapped),
    #[error(transparent)] Through(#[from] Forward),
});

named_enum!(Task {
    #[error("task {id} failed")] Failed { id: u32, #[source] cause: std::io::Error },
    #[error("step {step}")] Step { step: u32, source: Leaf },
    #[error("shared")] Shared { #[from] #[backtrace] source: Traced },
});

derived! {
    #[error("maybe")]
    pub struct Maybe(#[source] pub Option<Leaf>);
}

derived! {
    #[error("maybe traced")]
    pub struct MaybeTraced {
        #[source]
        cause: Option<Traced>,
        backtrace: Backtrace,
    }
}

derived! {
    pub enum Raw {
        #[error(transparent)]
        Io(std::io::Error),
        #[error("raw {code} at {0}", code = .1)]
        Code(u8, u16),
        #[error("named {name}")]
        Named { name: &'static str, #[source] cause: Leaf },
        #[error("forwarding")]
        Forwarding { #[source] cause: Traced, backtrace: Backtrace },
        #[error("optional")]
        Optional { #[source] cause: Option<Traced>, backtrace: Backtrace },
    }
}

fn traced() -> Traced {
    Traced::from(Leaf(3))
}

#[test]
fn structs_display_and_chain() {
    enable_backtrace_capture();
    let cases: Vec<(Box<dyn std::error::Error>, &[&str])> = vec![
        (Box::new(Leaf(7)), &["leaf 7"]),
        (Box::new(Wrapped(io_error("disk"))), &["wrapped", "disk"]),
        // Transparent: the wrapped error's message, and its source rather than itself.
        (Box::new(Opaque(io_error("disk"))), &["disk"]),
        (Box::new(Forward(Wrapped(io_error("disk")))), &["wrapped", "disk"]),
        (Box::new(Clear { inner: Wrapped(io_error("disk")) }), &["wrapped", "disk"]),
        (Box::new(Converted::from(Leaf(1))), &["converted", "leaf 1"]),
        (Box::new(Maybe(None)), &["maybe"]),
        (Box::new(Maybe(Some(Leaf(2)))), &["maybe", "leaf 2"]),
        (Box::new(MaybeTyped(None)), &["maybe typed"]),
        (Box::new(MaybeTyped(Some(Leaf(2)))), &["maybe typed", "leaf 2"]),
        (Box::new(TypedTrace { cause: None, backtrace: Backtrace::capture() }), &["typed trace"]),
        (Box::new(FromTyped::from(Leaf(8))), &["from typed", "leaf 8"]),
        (
            Box::new(ReadFailed { path: "a.txt".into(), source: io_error("gone") }),
            &["cannot read a.txt", "gone"],
        ),
        (Box::new(traced()), &["traced leaf 3", "leaf 3"]),
        (Box::new(Shared::from(traced())), &["shared", "traced leaf 3", "leaf 3"]),
        (Box::new(MaybeTraced { cause: None, backtrace: Backtrace::capture() }), &["maybe traced"]),
        (
            Box::new(MaybeTraced { cause: Some(traced()), backtrace: Backtrace::capture() }),
            &["maybe traced", "traced leaf 3", "leaf 3"],
        ),
    ];
    for (error, messages) in cases {
        assert_eq!(chain(&*error), messages);
    }
}

#[test]
fn enums_display_and_chain() {
    enable_backtrace_capture();
    let cases: Vec<(Box<dyn std::error::Error>, &[&str])> = vec![
        (Box::new(Outer::Io(io_error("disk"))), &["disk"]),
        (Box::new(Outer::from(Leaf(4))), &["via leaf 4", "leaf 4"]),
        (Box::new(Outer::Around(Wrapped(io_error("disk")))), &["around", "wrapped", "disk"]),
        (Box::new(Outer::from(Forward(Wrapped(io_error("disk"))))), &["wrapped", "disk"]),
        (
            Box::new(Task::Failed { id: 9, cause: io_error("timeout") }),
            &["task 9 failed", "timeout"],
        ),
        (Box::new(Task::Step { step: 2, source: Leaf(5) }), &["step 2", "leaf 5"]),
        (Box::new(Task::from(traced())), &["shared", "traced leaf 3", "leaf 3"]),
        (
            Box::new(Raw::Forwarding { cause: traced(), backtrace: Backtrace::capture() }),
            &["forwarding", "traced leaf 3", "leaf 3"],
        ),
        (Box::new(Raw::Optional { cause: None, backtrace: Backtrace::capture() }), &["optional"]),
        (
            Box::new(Raw::Optional { cause: Some(traced()), backtrace: Backtrace::capture() }),
            &["optional", "traced leaf 3", "leaf 3"],
        ),
        (Box::new(Raw::Io(io_error("disk"))), &["disk"]),
        (Box::new(Raw::Code(1, 2)), &["raw 2 at 1"]),
        (Box::new(Raw::Named { name: "n", cause: Leaf(6) }), &["named n", "leaf 6"]),
    ];
    for (error, messages) in cases {
        assert_eq!(chain(&*error), messages);
    }
}

#[test]
fn from_captures_into_a_macro_declared_backtrace_field() {
    enable_backtrace_capture();
    assert_eq!(traced().trace.status(), std::backtrace::BacktraceStatus::Captured);
    let Shared { source } = Shared::from(traced());
    assert_eq!(source.cause.0, 3);
    let typed = FromTyped::from(Leaf(1));
    assert_eq!(typed.trace.map(|t| t.status()), Some(std::backtrace::BacktraceStatus::Captured));
}

#[cfg(mishap_e2e_provide)]
mod provide {
    use super::*;
    use mishap_e2e::{at, provided};

    #[test]
    fn macro_declared_types_provide_backtraces() {
        enable_backtrace_capture();
        let t = traced();
        assert_eq!(provided(&t), at(&t.trace));
        let shared = Shared::from(traced());
        assert_eq!(provided(&shared), at(&shared.source.trace));
        let own = MaybeTraced { cause: None, backtrace: Backtrace::capture() };
        assert_eq!(provided(&own), at(&own.backtrace));
        let forwarded = MaybeTraced { cause: Some(traced()), backtrace: Backtrace::capture() };
        assert_eq!(provided(&forwarded), at(&forwarded.cause.as_ref().unwrap().trace));
        let typed = TypedTrace { cause: None, backtrace: Backtrace::capture() };
        assert_eq!(provided(&typed), at(&typed.backtrace));

        let e = Task::from(traced());
        let Task::Shared { source } = &e else { unreachable!() };
        assert_eq!(provided(&e), at(&source.trace));
        let e = Raw::Forwarding { cause: traced(), backtrace: Backtrace::capture() };
        let Raw::Forwarding { cause, .. } = &e else { unreachable!() };
        assert_eq!(provided(&e), at(&cause.trace));
        let e = Raw::Optional { cause: None, backtrace: Backtrace::capture() };
        let Raw::Optional { backtrace, .. } = &e else { unreachable!() };
        assert_eq!(provided(&e), at(backtrace));
        let e = Raw::Optional { cause: Some(traced()), backtrace: Backtrace::capture() };
        let Raw::Optional { cause: Some(cause), .. } = &e else { unreachable!() };
        assert_eq!(provided(&e), at(&cause.trace));
    }
}
