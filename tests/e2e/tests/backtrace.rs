//! Backtrace fields: capture in `From` conversions of structs and variants, into
//! `Backtrace` and `Option<Backtrace>`, and, where the compiler has
//! `error_generic_member_access`, which backtrace a request for one receives from each
//! kind of `provide` method.
#![cfg_attr(mishap_e2e_provide, feature(error_generic_member_access))]

use mishap::Error;
use mishap_e2e::{chain, enable_backtrace_capture};
use std::backtrace::{Backtrace, BacktraceStatus};

#[derive(Error, Debug)]
#[error("leaf")]
struct Leaf;

#[derive(Error, Debug)]
#[error("traced")]
struct Traced {
    #[from]
    cause: Leaf,
    backtrace: Backtrace,
}

#[derive(Error, Debug)]
#[error("tuple traced")]
struct TupleTraced(#[from] Leaf, std::backtrace::Backtrace);

#[derive(Error, Debug)]
#[error("maybe traced")]
struct MaybeTraced {
    #[source]
    cause: Option<Traced>,
    #[backtrace]
    backtrace: Option<Backtrace>,
}

// A struct forwards to its source even when `#[backtrace]` marks another field.
#[derive(Error, Debug)]
#[error("own trace")]
struct OwnTrace {
    #[backtrace]
    trace: Backtrace,
    #[source]
    cause: Traced,
}

// A boxed source is asked through its trait object.
#[derive(Error, Debug)]
#[error("boxed")]
struct BoxedSource {
    #[source]
    cause: Option<Box<dyn std::error::Error + Send + Sync>>,
    backtrace: Backtrace,
}

#[derive(Error, Debug)]
enum Failure {
    #[error("plain")]
    Plain,
    #[error("forwarding")]
    Forwarding {
        #[source]
        cause: Traced,
        backtrace: Backtrace,
    },
    #[error("shared")]
    Shared {
        #[from]
        #[backtrace]
        source: Traced,
    },
    #[error("own")]
    Own {
        #[backtrace]
        trace: Backtrace,
        #[source]
        cause: Traced,
    },
    #[error("optional source")]
    OptionalSource {
        #[source]
        cause: Option<Traced>,
        backtrace: Backtrace,
    },
    #[error("optional trace")]
    OptionalTrace(#[from] Leaf, #[backtrace] Option<Backtrace>),
}

fn traced() -> Traced {
    Traced::from(Leaf)
}

#[test]
fn from_captures_a_fresh_backtrace() {
    enable_backtrace_capture();
    let statuses = [
        traced().backtrace.status(),
        TupleTraced::from(Leaf).1.status(),
        match Failure::from(Leaf) {
            Failure::OptionalTrace(Leaf, Some(trace)) => trace.status(),
            other => panic!("converted into {other:?}"),
        },
    ];
    assert_eq!(statuses, [const { BacktraceStatus::Captured }; 3]);
    // A `#[from]` field that is also the backtrace field gets nothing captured beside.
    assert!(matches!(Failure::from(traced()), Failure::Shared { .. }));
    assert_eq!(chain(&Failure::from(traced())), ["shared", "traced", "leaf"]);
}

#[test]
fn sources_beside_backtraces() {
    enable_backtrace_capture();
    let cases: Vec<(Box<dyn std::error::Error>, &[&str])> = vec![
        (Box::new(Failure::Plain), &["plain"]),
        (
            Box::new(Failure::Forwarding { cause: traced(), backtrace: Backtrace::capture() }),
            &["forwarding", "traced", "leaf"],
        ),
        (
            Box::new(Failure::Own { trace: Backtrace::capture(), cause: traced() }),
            &["own", "traced", "leaf"],
        ),
        (
            Box::new(Failure::OptionalSource { cause: None, backtrace: Backtrace::capture() }),
            &["optional source"],
        ),
        (
            Box::new(Failure::OptionalSource {
                cause: Some(traced()),
                backtrace: Backtrace::capture(),
            }),
            &["optional source", "traced", "leaf"],
        ),
        (Box::new(Failure::OptionalTrace(Leaf, None)), &["optional trace", "leaf"]),
        (Box::new(MaybeTraced { cause: None, backtrace: None }), &["maybe traced"]),
        (
            Box::new(MaybeTraced { cause: Some(traced()), backtrace: None }),
            &["maybe traced", "traced", "leaf"],
        ),
        (
            Box::new(OwnTrace { trace: Backtrace::capture(), cause: traced() }),
            &["own trace", "traced", "leaf"],
        ),
        (
            Box::new(BoxedSource {
                cause: Some(Box::new(traced())),
                backtrace: Backtrace::capture(),
            }),
            &["boxed", "traced", "leaf"],
        ),
    ];
    for (error, messages) in cases {
        assert_eq!(chain(&*error), messages);
    }
}

#[cfg(mishap_e2e_provide)]
mod provide {
    use super::*;
    use mishap_e2e::{at, provided};

    #[test]
    fn structs_provide_their_own_or_their_sources_backtrace() {
        enable_backtrace_capture();
        let t = traced();
        assert_eq!(provided(&t), at(&t.backtrace));
        let tuple = TupleTraced::from(Leaf);
        assert_eq!(provided(&tuple), at(&tuple.1));

        let none = MaybeTraced { cause: None, backtrace: None };
        assert_eq!(provided(&none), None);
        let own_only = MaybeTraced { cause: None, backtrace: Some(Backtrace::capture()) };
        assert_eq!(provided(&own_only), at(own_only.backtrace.as_ref().unwrap()));
        // The source is asked first, so its backtrace wins.
        let both = MaybeTraced { cause: Some(traced()), backtrace: Some(Backtrace::capture()) };
        assert_eq!(provided(&both), at(&both.cause.as_ref().unwrap().backtrace));
        let own = OwnTrace { trace: Backtrace::capture(), cause: traced() };
        assert_eq!(provided(&own), at(&own.cause.backtrace));
        let boxed =
            BoxedSource { cause: Some(Box::new(traced())), backtrace: Backtrace::capture() };
        let inner = boxed.cause.as_ref().unwrap().downcast_ref::<Traced>().unwrap();
        assert_eq!(provided(&boxed), at(&inner.backtrace));
        let unboxed = BoxedSource { cause: None, backtrace: Backtrace::capture() };
        assert_eq!(provided(&unboxed), at(&unboxed.backtrace));
    }

    #[test]
    fn enum_arms_forward_share_or_provide_their_own() {
        enable_backtrace_capture();
        assert_eq!(provided(&Failure::Plain), None);

        let e = Failure::Forwarding { cause: traced(), backtrace: Backtrace::capture() };
        let Failure::Forwarding { cause, .. } = &e else { unreachable!() };
        assert_eq!(provided(&e), at(&cause.backtrace));

        let e = Failure::from(traced());
        let Failure::Shared { source } = &e else { unreachable!() };
        assert_eq!(provided(&e), at(&source.backtrace));

        // An explicit `#[backtrace]` on another field: the variant's own trace only.
        let e = Failure::Own { trace: Backtrace::capture(), cause: traced() };
        let Failure::Own { trace, .. } = &e else { unreachable!() };
        assert_eq!(provided(&e), at(trace));

        let e = Failure::OptionalSource { cause: None, backtrace: Backtrace::capture() };
        let Failure::OptionalSource { backtrace, .. } = &e else { unreachable!() };
        assert_eq!(provided(&e), at(backtrace));
        let e = Failure::OptionalSource { cause: Some(traced()), backtrace: Backtrace::capture() };
        let Failure::OptionalSource { cause: Some(cause), .. } = &e else { unreachable!() };
        assert_eq!(provided(&e), at(&cause.backtrace));

        let e = Failure::from(Leaf);
        let Failure::OptionalTrace(_, Some(trace)) = &e else { unreachable!() };
        assert_eq!(provided(&e), at(trace));
        assert_eq!(provided(&Failure::OptionalTrace(Leaf, None)), None);
    }
}
