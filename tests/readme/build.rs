//! Turns every ```rust block of README.md into a doc comment of its own, in
//! `$OUT_DIR/readme_blocks.rs`, so that `cargo test --doc` compiles and runs it.
//!
//! A block that enables a feature (`#![feature(...)]`) only compiles where the
//! compiler has unstable features (nightly, or RUSTC_BOOTSTRAP=1), decided by a probe;
//! every other block runs on both, as code that derives `Error` builds the same on
//! each (there the derive also writes `provide` methods).
//! A fence without a language, which rustdoc would also read as Rust, is an error.

use std::env;
use std::fmt::Write as _;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Command, Stdio};

fn main() {
    let manifest = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    let readme = manifest.join("../../README.md");
    println!("cargo:rerun-if-changed={}", readme.display());
    println!("cargo:rerun-if-env-changed=RUSTC_BOOTSTRAP");
    let text = fs::read_to_string(&readme).unwrap_or_else(|e| panic!("{}: {e}", readme.display()));
    let blocks = rust_blocks(&text).unwrap_or_else(|e| panic!("README.md: {e}"));
    assert!(!blocks.is_empty(), "README.md has no ```rust blocks");

    let unstable = has_unstable_features(&out);
    let mut code = String::new();
    for block in &blocks {
        if block.code.contains("#![feature(") && !unstable {
            continue;
        }
        // Each block is its own item, named after its line, so that a failing doctest
        // says which block it was.
        let body = format!("```rust\n{}```", block.code);
        writeln!(code, "#[doc = {body:?}]\npub struct ReadmeLine{};", block.line).unwrap();
    }
    fs::write(out.join("readme_blocks.rs"), code).expect("write readme_blocks.rs");
}

struct Block {
    line: usize,
    code: String,
}

/// The contents of the ```rust fences, with the line of each opening fence.
fn rust_blocks(text: &str) -> Result<Vec<Block>, String> {
    let mut blocks = Vec::new();
    let mut open: Option<(usize, bool, String)> = None;
    for (index, line) in text.lines().enumerate() {
        let number = index + 1;
        let fence = line.trim_start();
        match &mut open {
            None if fence.starts_with("```") => {
                let info = fence.trim_start_matches('`').trim();
                if info.is_empty() {
                    return Err(format!("line {number}: a fence needs a language (```rust, ```text, ...)"));
                }
                let lang = info.split(|c: char| c == ',' || c.is_whitespace()).next().unwrap_or("");
                open = Some((number, lang == "rust", String::new()));
            }
            None => {}
            Some((start, is_rust, code)) => {
                if fence.starts_with("```") {
                    if *is_rust {
                        blocks.push(Block { line: *start, code: std::mem::take(code) });
                    }
                    open = None;
                } else {
                    code.push_str(line);
                    code.push('\n');
                }
            }
        }
    }
    match open {
        Some((start, _, _)) => Err(format!("line {start}: the fence is never closed")),
        None => Ok(blocks),
    }
}

/// Does this compiler accept `#![feature(...)]`?
fn has_unstable_features(out: &Path) -> bool {
    let probe = out.join("probe.rs");
    fs::write(&probe, "#![feature(error_generic_member_access)]\n").expect("write the probe");
    Command::new(env::var_os("RUSTC").unwrap_or_else(|| "rustc".into()))
        .args(["--edition=2021", "--crate-type=lib", "--crate-name=readme_probe", "--emit=metadata"])
        .arg("--out-dir")
        .arg(out)
        .arg(&probe)
        .stdout(Stdio::null())
        .stderr(Stdio::null())
        .status()
        .map(|s| s.success())
        .unwrap_or(false)
}
