//! Compiles the C++ engine (cpp/{syntax,src,bridge}/*.cpp) into a static library
//! (build_engine.rs, shared with mishap-expand's build script, says how), and probes
//! whether the compiler running this build lets the runtime crate write the emitted
//! `provide` methods (see `start_probe`).

mod build_engine;

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};

fn main() {
    let manifest = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    let mut engine = build_engine::Engine::new();
    engine.directives.push("cargo:rerun-if-env-changed=RUSTC_BOOTSTRAP".into());
    let mut sources = Vec::new();
    for dir in ["cpp/syntax", "cpp/src", "cpp/bridge"] {
        // The compiler hands the proc macro tokens, never text: the lexer is only for the
        // command-line tool and the tests.
        sources.extend(engine.sources(&manifest, dir, &["lexer.cpp"], true));
    }

    // The probe's rustc runs while the engine compiles.
    let probe = start_probe(&out);
    engine.build(&manifest.join("cpp"), &[], &sources, "mishap_engine");
    if env::var("CARGO_CFG_TARGET_OS").as_deref() == Ok("linux") {
        // An unresolved engine symbol fails here, at link time, instead of making the
        // compiler report the proc macro as a crate it "can't find".
        engine.directives.push("cargo:rustc-link-arg=-Wl,-z,defs".into());
    }

    engine.directives.push("cargo:rustc-check-cfg=cfg(mishap_provide)".into());
    if finish_probe(&out, probe) {
        engine.directives.push("cargo:rustc-cfg=mishap_provide".into());
    }
    engine.finish();
}

/// The probe of crates/mishap/build.rs, word for word: whether the runtime crate can
/// write `provide` methods for the derive into a crate that enables no feature. Its
/// first rustc (the runtime crate) starts here; `finish_probe` runs the second.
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

fn start_probe(out: &Path) -> Option<Child> {
    let dir = out.join("probe");
    fs::create_dir_all(&dir).ok()?;
    fs::write(dir.join("runtime.rs"), PROBE_RUNTIME).ok()?;
    fs::write(dir.join("user.rs"), PROBE_USER).ok()?;
    probe_rustc(&dir, "runtime.rs", "mishap", &[]).spawn().ok()
}

fn finish_probe(out: &Path, runtime: Option<Child>) -> bool {
    let Some(mut runtime) = runtime else { return false };
    let user = ["--extern", "mishap=libmishap.rmeta"];
    runtime.wait().is_ok_and(|s| s.success())
        && probe_rustc(&out.join("probe"), "user.rs", "mishap_probe_user", &user)
            .status()
            .is_ok_and(|s| s.success())
}

fn probe_rustc(dir: &Path, file: &str, name: &str, extra: &[&str]) -> Command {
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
    cmd
}
