//! Whether the compiler lets the runtime crate write the derive's `provide` methods:
//! `error_generic_member_access` and `allow_internal_unstable` available (nightly, or
//! stable with RUSTC_BOOTSTRAP=1), and a macro marked with the latter writing a `provide`
//! method into another crate that enables no feature. The build scripts of mishap and
//! mishap-derive both include this file, so the two always agree; the two crates it
//! compiles are the raw strings of crates.h, which mishap-expand compiles in.

use std::env;
use std::fs;
use std::path::Path;
use std::process::{Child, Command, Stdio};

const CRATES: &str = include_str!("crates.h");

/// The text of the `index`th raw string of crates.h. (A loop over the bytes: a search
/// for a `&str` would compile the library's whole substring search into the script.)
fn crate_text(index: usize) -> Option<&'static str> {
    let (open, close) = (b"R\"probe(", b")probe\"");
    let bytes = CRATES.as_bytes();
    let (mut at, mut start, mut seen) = (0, 0, 0);
    while at < bytes.len() {
        if seen <= index && bytes[at..].starts_with(open) {
            seen += 1;
            at += open.len();
            start = at;
        } else if seen == index + 1 && bytes[at..].starts_with(close) {
            return CRATES.get(start..at);
        } else {
            at += 1;
        }
    }
    None
}

/// Writes both crates into `dir` and starts the first rustc, on the runtime crate.
pub fn start(dir: &Path) -> Option<Child> {
    fs::create_dir_all(dir).ok()?;
    fs::write(dir.join("runtime.rs"), crate_text(0)?).ok()?;
    fs::write(dir.join("user.rs"), crate_text(1)?).ok()?;
    rustc(dir, "runtime.rs", "mishap", &[]).spawn().ok()
}

/// Whether the runtime crate `start` began builds, and then the user crate against it.
pub fn finish(dir: &Path, runtime: Option<Child>) -> bool {
    let Some(mut runtime) = runtime else { return false };
    let user = ["--extern", "mishap=libmishap.rmeta"];
    runtime.wait().is_ok_and(|s| s.success())
        && rustc(dir, "user.rs", "mishap_probe_user", &user).status().is_ok_and(|s| s.success())
}

fn rustc(dir: &Path, file: &str, name: &str, extra: &[&str]) -> Command {
    let rustc = env::var_os("RUSTC").unwrap_or_else(|| "rustc".into());
    let mut cmd = Command::new(rustc);
    for arg in ["--edition=2021", "--crate-type=lib", "--emit=metadata", "--crate-name", name] {
        cmd.arg(arg);
    }
    for arg in extra {
        cmd.arg(arg);
    }
    cmd.arg(file).current_dir(dir).stdout(Stdio::null()).stderr(Stdio::null());
    if let Ok(target) = env::var("TARGET") {
        cmd.arg("--target").arg(target);
    }
    cmd
}
