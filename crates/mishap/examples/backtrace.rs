//! Errors that carry a backtrace:
//!
//!     RUST_BACKTRACE=1 cargo run --offline -p mishap --example backtrace
//!
//! A field of type `std::backtrace::Backtrace` (or one marked `#[backtrace]`) holds
//! the backtrace. The `From` implementation that `#[from]` generates captures a fresh
//! one with `Backtrace::capture()`, which records frames only when `RUST_BACKTRACE`
//! or `RUST_LIB_BACKTRACE` asks for them; this works on the stable compiler.
//!
//! Where the compiler has `error_generic_member_access` (nightly), the derive also
//! writes `provide` methods, so that `std::error::request_ref::<Backtrace>` finds the
//! backtrace through a `&dyn Error`, also when it sits in a source further down. The
//! types below need no feature for that; calling `request_ref` does, so this example
//! goes by the probe of mishap's build script, which sets `mishap_provide` for the
//! examples of this package when the compiler has the feature.
#![cfg_attr(mishap_provide, feature(error_generic_member_access))]

use mishap::Error;
use std::backtrace::{Backtrace, BacktraceStatus};
use std::num::ParseIntError;

/// The backtrace is captured by `From<ParseIntError>`, where `?` converts.
#[derive(Error, Debug)]
#[error("the port is not a number")]
pub struct PortError {
    #[from]
    source: ParseIntError,
    backtrace: Backtrace,
}

/// Wraps the error above; `#[backtrace]` on the source hands requests for a
/// backtrace on to it.
#[derive(Error, Debug)]
#[error("cannot start the server")]
pub struct StartError {
    #[source]
    #[backtrace]
    cause: PortError,
}

fn parse_port(text: &str) -> Result<u16, PortError> {
    Ok(text.parse::<u16>()?)
}

fn start(port: &str) -> Result<u16, StartError> {
    parse_port(port).map_err(|cause| StartError { cause })
}

fn main() {
    let error = start("eighty").expect_err("not a number");
    println!("error: {error}");
    let backtrace = &error.cause.backtrace;
    match backtrace.status() {
        BacktraceStatus::Captured => println!("backtrace, captured in From:\n{backtrace}"),
        _ => println!("no backtrace captured; run with RUST_BACKTRACE=1 to get one"),
    }

    #[cfg(mishap_provide)]
    {
        let found = std::error::request_ref::<Backtrace>(&error).expect("forwarded");
        assert!(std::ptr::eq(found, backtrace));
        println!("request_ref found the same backtrace through the source");
    }
}
