//! The library above, used as its users would: on every compiler the derived types
//! work, and where the compiler has `error_generic_member_access` a `&dyn Error`
//! hands out their backtraces (this test crate, not the library, enables the feature
//! to ask for them).
#![cfg_attr(mishap_e2e_provide, feature(error_generic_member_access))]

use mishap_e2e_ungated::{read, LoadError, Rejected, StoreError};
use std::error::Error;

fn load() -> LoadError {
    std::env::set_var("RUST_LIB_BACKTRACE", "1");
    LoadError { read: read(true).unwrap_err() }
}

#[test]
fn the_types_work_on_every_compiler() {
    let e = load();
    assert_eq!(e.to_string(), "cannot load the index");
    assert_eq!(e.source().unwrap().to_string(), "cannot read the block");
    let e = StoreError::from("x".parse::<u8>().unwrap_err());
    assert!(matches!(e, StoreError::Corrupt(_, Some(_))));
    assert_eq!(Rejected { value: 3, trace: None }.to_string(), "3 rejected");
}

#[cfg(mishap_e2e_provide)]
#[test]
fn request_ref_finds_the_backtrace_on_the_error_and_through_its_sources() {
    use mishap_e2e_ungated::ReadError;
    use std::backtrace::Backtrace;
    use std::error::request_ref;
    use std::sync::Arc;
    let read_error: ReadError = read(true).unwrap_err();
    let own = request_ref::<Backtrace>(&read_error).expect("its own");
    assert!(std::ptr::eq(own, &read_error.backtrace));

    let e = load();
    let forwarded = request_ref::<Backtrace>(&e).expect("forwarded to the source");
    assert!(std::ptr::eq(forwarded, &e.read.backtrace));

    let e = StoreError::from(load());
    let StoreError::Load(inner) = &e else { unreachable!() };
    let found = request_ref::<Backtrace>(&e as &dyn Error).expect("through two sources");
    assert!(std::ptr::eq(found, &inner.read.backtrace));

    let trace = Arc::new(Backtrace::capture());
    let e = StoreError::Generic { trace: trace.clone(), cause: read(true).unwrap_err() };
    assert!(std::ptr::eq(request_ref::<Backtrace>(&e).unwrap(), &*trace));

    let e = Rejected { value: 1, trace: Some(Backtrace::capture()) };
    assert!(std::ptr::eq(request_ref::<Backtrace>(&e).unwrap(), e.trace.as_ref().unwrap()));
    assert!(request_ref::<Backtrace>(&Rejected { value: 1, trace: None }).is_none());
}

/// Run with MISHAP_E2E_EXPECT_PROVIDE=0 on stable and =1 where `provide` is written, so
/// that a broken probe cannot silently skip the test above.
#[test]
fn provide_tests_ran_where_expected() {
    match std::env::var("MISHAP_E2E_EXPECT_PROVIDE").as_deref() {
        Ok("1") => assert!(cfg!(mishap_e2e_provide), "provide tests were not compiled"),
        Ok("0") => assert!(!cfg!(mishap_e2e_provide), "provide tests compiled on stable"),
        _ => {}
    }
}
