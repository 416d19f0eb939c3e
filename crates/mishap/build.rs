//! Probes whether the compiler has `error_generic_member_access` (nightly, or stable
//! with RUSTC_BOOTSTRAP=1). Where it does, the crate enables the feature and offers
//! `MishapProvide`, which the derive's `provide` methods call; the derive's own build
//! script runs the same probe, so the two always agree.

use std::env;
use std::fs;
use std::path::PathBuf;
use std::process::{Command, Stdio};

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

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-env-changed=RUSTC_BOOTSTRAP");
    println!("cargo:rustc-check-cfg=cfg(mishap_provide)");
    if probe() {
        println!("cargo:rustc-cfg=mishap_provide");
    }
}

fn probe() -> bool {
    let dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR")).join("probe");
    if fs::create_dir_all(&dir).is_err() || fs::write(dir.join("probe.rs"), PROBE).is_err() {
        return false;
    }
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
    cmd.status().map(|s| s.success()).unwrap_or(false)
}
