//! Sets `mishap_e2e_provide` when the compiler has `error_generic_member_access`
//! (nightly, or RUSTC_BOOTSTRAP=1), so that the tests of `provide` forwarding run
//! exactly where the derive emits `provide` methods.

use std::env;
use std::fs;
use std::path::PathBuf;
use std::process::{Command, Stdio};

const PROBE: &str = r#"
#![feature(error_generic_member_access)]
pub fn backtrace(e: &dyn std::error::Error) -> Option<&std::backtrace::Backtrace> {
    std::error::request_ref::<std::backtrace::Backtrace>(e)
}
"#;

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    println!("cargo:rerun-if-env-changed=RUSTC_BOOTSTRAP");
    println!("cargo:rustc-check-cfg=cfg(mishap_e2e_provide)");
    let dir = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR")).join("probe");
    fs::create_dir_all(&dir).expect("probe directory");
    fs::write(dir.join("probe.rs"), PROBE).expect("probe source");
    let ok = Command::new(env::var_os("RUSTC").unwrap_or_else(|| "rustc".into()))
        .args(["--edition=2021", "--crate-type=lib", "--crate-name=e2e_probe", "--emit=metadata"])
        .arg("--out-dir")
        .arg(&dir)
        .arg(dir.join("probe.rs"))
        .stdout(Stdio::null())
        .stderr(Stdio::null())
        .status()
        .map(|s| s.success())
        .unwrap_or(false);
    if ok {
        println!("cargo:rustc-cfg=mishap_e2e_provide");
    }
}
