//! Compiles the C++ engine (cpp/{syntax,src,bridge}/*.cpp) into a static library
//! (build_engine.rs, shared with mishap-expand's build script, says how), and probes
//! whether the compiler running this build has `error_generic_member_access`, which the
//! emitted `provide` methods need.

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
    let provide = match probe {
        Some(mut child) => child.wait().map(|status| status.success()).unwrap_or(false),
        None => false,
    };
    if provide {
        engine.directives.push("cargo:rustc-cfg=mishap_provide".into());
    }
    engine.finish();
}

/// Starts rustc on a file using `#![feature(error_generic_member_access)]` with the
/// `std::error::Request` API as the emitted code uses it; it succeeds on a compiler that
/// has the feature (nightly, or stable with RUSTC_BOOTSTRAP=1).
fn start_probe(out: &Path) -> Option<Child> {
    const PROBE: &str = r#"
#![feature(error_generic_member_access)]
use std::backtrace::Backtrace;
use std::error::{Error, Request};
use std::fmt;

#[derive(Debug)]
pub struct E(Backtrace);

impl fmt::Display for E {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("e")
    }
}

impl Error for E {
    fn provide<'a>(&'a self, request: &mut Request<'a>) {
        request.provide_ref::<Backtrace>(&self.0);
    }
}

pub fn backtrace(e: &dyn Error) -> Option<&Backtrace> {
    std::error::request_ref::<Backtrace>(e)
}
"#;
    let dir = out.join("probe");
    fs::create_dir_all(&dir).ok()?;
    fs::write(dir.join("probe.rs"), PROBE).ok()?;
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let mut cmd = Command::new(rustc);
    cmd.args(["--edition=2021", "--crate-type=lib", "--crate-name=mishap_probe", "--emit=metadata"])
        .arg("--out-dir")
        .arg(&dir)
        .arg(dir.join("probe.rs"))
        .stdout(Stdio::null())
        .stderr(Stdio::null());
    if let Ok(target) = env::var("TARGET") {
        cmd.arg("--target").arg(target);
    }
    cmd.spawn().ok()
}
