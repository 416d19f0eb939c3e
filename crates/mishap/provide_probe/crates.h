// The two crates of the `provide` probe, as C++ raw strings. The build scripts of mishap
// and mishap-derive write out the text between the delimiters (probe.rs, beside this
// file) and mishap-expand compiles the strings in, so all three ask the compiler the
// same question.
#pragma once

namespace mishap_probe {

// In the shape of the runtime crate's `__private` items that `provide` methods use.
inline constexpr const char* kRuntime = R"probe(
#![feature(error_generic_member_access, allow_internal_unstable)]
#![allow(internal_features)]
pub mod __private {
    use std::backtrace::Backtrace;
    use std::error::{Error, Request};

    pub trait MishapProvide {
        fn mishap_provide<'a>(&'a self, request: &mut Request<'a>);
    }
    impl<T: Error + ?Sized> MishapProvide for T {
        fn mishap_provide<'a>(&'a self, request: &mut Request<'a>) {
            Error::provide(self, request);
        }
    }

    #[macro_export]
    #[allow_internal_unstable(error_generic_member_access)]
    macro_rules! __mishap_provide {
        (fn provide($self:ident, $request:ident) { $($body:tt)* }) => {
            fn provide<'_request>(
                &'_request $self,
                $request: &mut ::core::error::Request<'_request>,
            ) {
                $($body)*
            }
        };
    }
    pub use crate::__mishap_provide as provide;

    pub fn provide_backtrace<'a>(request: &mut Request<'a>, backtrace: &'a Backtrace) {
        request.provide_ref::<Backtrace>(backtrace);
    }

    pub fn request_backtrace(e: &dyn Error) -> Option<&Backtrace> {
        std::error::request_ref::<Backtrace>(e)
    }
}
)probe";

// A crate without features, with `provide` methods as the derive writes them.
inline constexpr const char* kUser = R"probe(
use std::backtrace::Backtrace;
use std::fmt;

#[derive(Debug)]
pub struct Inner(Backtrace);
#[derive(Debug)]
pub struct Outer(Inner, Option<Backtrace>);

impl fmt::Display for Inner {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("inner")
    }
}
impl fmt::Display for Outer {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("outer")
    }
}

impl std::error::Error for Inner {
    mishap::__private::provide! {
        fn provide(self, request) {
            mishap::__private::provide_backtrace(request, &self.0);
        }
    }
}
impl std::error::Error for Outer {
    mishap::__private::provide! {
        fn provide(self, request) {
            use mishap::__private::MishapProvide as _;
            self.0.mishap_provide(request);
            if let ::core::option::Option::Some(backtrace) = &self.1 {
                mishap::__private::provide_backtrace(request, &*backtrace);
            }
        }
    }
}

pub fn backtrace(e: &Outer) -> Option<&Backtrace> {
    mishap::__private::request_backtrace(e)
}
)probe";

}  // namespace mishap_probe
