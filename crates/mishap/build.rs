//! Probes whether the compiler lets this crate write `provide` methods for the derive
//! (provide_probe/probe.rs, which the derive's own build script runs too, so the two
//! always agree). Where it does, the crate enables the features and offers `provide!`,
//! `provide_backtrace` and `MishapProvide`, which the derive's `provide` methods use.

#[path = "provide_probe/probe.rs"]
mod probe;

use std::env;
use std::path::PathBuf;

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-env-changed=RUSTC_BOOTSTRAP");
    println!("cargo:rustc-check-cfg=cfg(mishap_provide)");
    let dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR")).join("probe");
    if probe::finish(&dir, probe::start(&dir)) {
        println!("cargo:rustc-cfg=mishap_provide");
    }
}
