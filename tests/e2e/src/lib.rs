//! Helpers shared by the end-to-end tests in tests/.
#![cfg_attr(mishap_e2e_provide, feature(error_generic_member_access))]

use std::error::Error;
use std::io;
use std::sync::Once;

/// The messages of an error and of every source below it.
pub fn chain(e: &dyn Error) -> Vec<String> {
    let mut out = vec![e.to_string()];
    let mut next = e.source();
    while let Some(s) = next {
        out.push(s.to_string());
        next = s.source();
    }
    out
}

/// Where the compiler has `error_generic_member_access`: the backtrace a request for one
/// receives from an error, as an address to compare with `at`.
#[cfg(mishap_e2e_provide)]
pub fn provided(e: &dyn Error) -> Option<*const std::backtrace::Backtrace> {
    std::error::request_ref::<std::backtrace::Backtrace>(e).map(|b| b as *const _)
}

#[cfg(mishap_e2e_provide)]
pub fn at(b: &std::backtrace::Backtrace) -> Option<*const std::backtrace::Backtrace> {
    Some(b as *const _)
}

pub fn io_error(msg: &str) -> io::Error {
    io::Error::new(io::ErrorKind::Other, msg.to_string())
}

/// Turns backtrace capture on for this test binary, whatever the environment says.
/// Every test that captures calls it first: the standard library reads the setting
/// once, at the first capture.
pub fn enable_backtrace_capture() {
    static ONCE: Once = Once::new();
    ONCE.call_once(|| std::env::set_var("RUST_LIB_BACKTRACE", "1"));
}

/// Whether a concrete type satisfies a bound, answered at compile time without
/// failing when it does not: called on `&Probe<T>`, the method of `Holds` (whose impl
/// needs the bound) is found before the one of `Fallback` on `&Probe<T>`, which
/// always applies.
#[macro_export]
macro_rules! implements {
    ($ty:ty: $($bound:tt)+) => {{
        struct Probe<T: ?Sized>(::core::marker::PhantomData<T>);
        trait Holds {
            fn holds(&self) -> bool {
                true
            }
        }
        impl<T: ?Sized + $($bound)+> Holds for Probe<T> {}
        trait Fallback {
            fn holds(&self) -> bool {
                false
            }
        }
        impl<T: ?Sized> Fallback for &Probe<T> {}
        (&Probe::<$ty>(::core::marker::PhantomData)).holds()
    }};
}
