//! Compiles the engine and the tool's C++ sources, as mishap-derive's build script
//! compiles the engine, and links them into this program.

#[path = "../../crates/mishap-derive/build_engine.rs"]
mod build_engine;

use std::env;
use std::path::PathBuf;

fn main() {
    let manifest = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let mut engine = build_engine::Engine::new();
    for dir in ["../../syntax", "../../src", "../../bridge"] {
        engine.sources(&manifest, dir, &[], true);
    }
    // The tool's own directory holds this crate's target directory, which cargo would
    // scan as a whole: its files are declared one by one.
    engine.sources(&manifest, ".", &[], false);
    // The crates of the `provide` probe, which main.cpp compiles in.
    engine.directives.push("cargo:rerun-if-changed=../../crates/mishap/provide_probe/crates.h".into());
    let version = format!("-DMISHAP_VERSION=\"{}\"", env::var("CARGO_PKG_VERSION").expect("CARGO_PKG_VERSION"));
    let extra = [version.as_str(), "-DMISHAP_EXPAND_NO_MAIN"];
    engine.build(&manifest.join("../.."), &extra, "mishap_expand", &mut || {});
    engine.finish();
}
