//! Probes whether the compiler lets this crate write `provide` methods for the derive:
//! `error_generic_member_access` and `allow_internal_unstable` available (nightly, or
//! stable with RUSTC_BOOTSTRAP=1), and a macro marked with the latter writing a
//! `provide` method into another crate that enables no feature. Where it does, the
//! crate enables the features and offers `provide!`, `provide_backtrace` and
//! `MishapProvide`, which the derive's `provide` methods use; the derive's own build
//! script runs the same probe, so the two always agree.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};

// In the shape of this crate's `__private` items that `provide` methods use.
const PROBE_RUNTIME: &str = r#"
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
"#;

// A crate without features, with `provide` methods as the derive writes them.
const PROBE_USER: &str = r#"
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
"#;

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-env-changed=RUSTC_BOOTSTRAP");
    println!("cargo:rustc-check-cfg=cfg(mishap_provide)");
    let dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR")).join("probe");
    if probe(&dir) {
        println!("cargo:rustc-cfg=mishap_provide");
    }
}

fn probe(dir: &Path) -> bool {
    let written = fs::create_dir_all(dir)
        .and_then(|()| fs::write(dir.join("runtime.rs"), PROBE_RUNTIME))
        .and_then(|()| fs::write(dir.join("user.rs"), PROBE_USER));
    written.is_ok()
        && compile(dir, "runtime.rs", "mishap", &[])
        && compile(dir, "user.rs", "mishap_probe_user", &["--extern", "mishap=libmishap.rmeta"])
}

fn compile(dir: &Path, file: &str, name: &str, extra: &[&str]) -> bool {
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let mut cmd = Command::new(rustc);
    cmd.args(["--edition=2021", "--crate-type=lib", "--emit=metadata", "--crate-name", name])
        .args(extra)
        .arg(file)
        .current_dir(dir)
        .stdout(Stdio::null())
        .stderr(Stdio::null());
    if let Ok(target) = env::var("TARGET") {
        cmd.arg("--target").arg(target);
    }
    cmd.status().map(|s| s.success()).unwrap_or(false)
}
