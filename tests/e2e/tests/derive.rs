//! `#[derive(Error)]` on real types, compiled by the real compiler: messages, source
//! chains, `From` with `?`, backtraces, and `provide` forwarding where the compiler
//! has `error_generic_member_access`.
#![cfg_attr(mishap_e2e_provide, feature(error_generic_member_access))]

use mishap::Error;
use mishap_e2e::{chain, enable_backtrace_capture, io_error};
use std::backtrace::{Backtrace, BacktraceStatus};
use std::error::Error as StdError;
use std::io;
use std::path::PathBuf;

#[derive(Error, Debug)]
#[error("unit failure")]
struct Unit;

#[derive(Error, Debug)]
#[error("bad value {0} (limit {1})")]
struct Tuple(i32, i32);

#[derive(Error, Debug)]
#[error("cannot open {path}")]
struct Open {
    path: PathBuf,
    #[source]
    cause: io::Error,
}

#[derive(Error, Debug)]
enum App {
    #[error("config: {0}")]
    Config(String),
    #[error("open failed")]
    Open(#[from] Open),
    #[error(transparent)]
    Io(#[from] io::Error),
    #[error("boxed")]
    Boxed(#[source] Box<dyn StdError + Send + Sync>),
    #[error("named source")]
    Named { source: Tuple },
}

#[test]
fn messages_of_structs_and_variants() {
    let cases: Vec<(Box<dyn StdError>, &str)> = vec![
        (Box::new(Unit), "unit failure"),
        (Box::new(Tuple(7, 5)), "bad value 7 (limit 5)"),
        (
            Box::new(Open { path: PathBuf::from("/etc/app.conf"), cause: io_error("denied") }),
            "cannot open /etc/app.conf",
        ),
        (Box::new(App::Config("no port".into())), "config: no port"),
    ];
    for (error, message) in cases {
        assert_eq!(error.to_string(), message);
    }
}

#[test]
fn source_chains() {
    let open = Open { path: "x".into(), cause: io_error("denied") };
    assert_eq!(chain(&open), ["cannot open x", "denied"]);
    assert_eq!(chain(&App::Open(open)), ["open failed", "cannot open x", "denied"]);
    assert_eq!(chain(&App::Boxed(Box::new(Tuple(1, 2)))), ["boxed", "bad value 1 (limit 2)"]);
    assert_eq!(chain(&App::Named { source: Tuple(3, 4) }), ["named source", "bad value 3 (limit 4)"]);
    assert!(Unit.source().is_none());
}

#[test]
fn transparent_forwards_message_and_source() {
    let e = App::Io(io_error("disk full"));
    assert_eq!(e.to_string(), "disk full");
    // The transparent variant's source is the inner error's source (none here).
    assert!(e.source().is_none());
}

#[test]
fn from_converts_with_the_question_mark() {
    fn read() -> Result<(), App> {
        Err(io_error("eof"))?;
        Ok(())
    }
    fn open() -> Result<(), App> {
        Err(Open { path: "p".into(), cause: io_error("gone") })?;
        Ok(())
    }
    assert!(matches!(read(), Err(App::Io(ref e)) if e.to_string() == "eof"));
    assert_eq!(chain(&open().unwrap_err()), ["open failed", "cannot open p", "gone"]);
}

// Items that reach the derive through macro_rules! fragments arrive wrapped in
// invisible groups; raw and non-ASCII identifiers must come back as themselves.
macro_rules! declare {
    ($name:ident, $ty:ty, $msg:literal) => {
        #[derive(Error, Debug)]
        #[error($msg)]
        struct $name {
            value: $ty,
        }
    };
}
declare!(FromMacro, Vec<u8>, "from a macro");

#[derive(Error, Debug)]
#[error("keyword field {r#type}, größe {}", größe)]
struct Unusual {
    r#type: &'static str,
    größe: u8,
}

#[test]
fn tokens_survive_the_boundary() {
    assert_eq!(FromMacro { value: vec![1] }.to_string(), "from a macro");
    assert_eq!(Unusual { r#type: "match", größe: 3 }.to_string(), "keyword field match, größe 3");
}

#[derive(Error, Debug)]
#[error("with backtrace")]
struct Traced {
    #[from]
    cause: io::Error,
    backtrace: Backtrace,
}

#[derive(Error, Debug)]
#[error("maybe traced")]
struct MaybeTraced {
    #[from]
    cause: Tuple,
    #[backtrace]
    backtrace: Option<Backtrace>,
}

#[test]
fn from_captures_backtraces() {
    enable_backtrace_capture();
    let traced = Traced::from(io_error("boom"));
    assert_eq!(traced.backtrace.status(), BacktraceStatus::Captured);
    assert_eq!(chain(&traced), ["with backtrace", "boom"]);
    let maybe = MaybeTraced::from(Tuple(0, 0));
    assert_eq!(maybe.backtrace.map(|b| b.status()), Some(BacktraceStatus::Captured));
}

#[cfg(mishap_e2e_provide)]
mod provide {
    use super::*;
    use std::error::request_ref;

    // `#[backtrace]` on the source: `provide` hands the request on to it.
    #[derive(Error, Debug)]
    #[error("outer")]
    struct Outer {
        #[source]
        #[backtrace]
        inner: Traced,
    }

    #[test]
    fn backtraces_are_provided_and_forwarded() {
        enable_backtrace_capture();
        let traced = Traced::from(io_error("boom"));
        let own: *const Backtrace = &traced.backtrace;
        let got = request_ref::<Backtrace>(&traced).expect("the field is provided");
        assert!(std::ptr::eq(got, own));

        let outer = Outer { inner: traced };
        let forwarded = request_ref::<Backtrace>(&outer).expect("forwarded from the source");
        assert!(std::ptr::eq(forwarded, &outer.inner.backtrace));
    }
}

/// The test command runs this crate on the stable compiler with
/// MISHAP_E2E_EXPECT_PROVIDE=0 and with RUSTC_BOOTSTRAP=1 and =1, so that a broken
/// probe cannot silently skip (or wrongly enable) the `provide` tests.
#[test]
fn provide_tests_ran_where_expected() {
    match std::env::var("MISHAP_E2E_EXPECT_PROVIDE").as_deref() {
        Ok("1") => assert!(cfg!(mishap_e2e_provide), "provide tests were not compiled"),
        Ok("0") => assert!(!cfg!(mishap_e2e_provide), "provide tests compiled on stable"),
        _ => {}
    }
}
