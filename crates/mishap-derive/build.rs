//! Compiles the C++ engine (cpp/{syntax,src,bridge}/*.cpp) into a static library
//! (build_engine.rs, shared with mishap-expand's build script, says how), and probes
//! whether the compiler running this build lets the runtime crate write the emitted
//! `provide` methods (provide_probe/probe.rs, the probe of the runtime crate's build
//! script, reached through a symbolic link to crates/mishap/provide_probe).

mod build_engine;
#[path = "provide_probe/probe.rs"]
mod probe;

use std::env;
use std::path::PathBuf;

fn main() {
    let manifest = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    // The probe's first rustc runs while the compiler is checked and the engine compiles.
    let probe_dir = out.join("probe");
    let mut runtime = probe::start(&probe_dir);
    let mut engine = build_engine::Engine::new();
    engine.directives.push("cargo:rerun-if-env-changed=RUSTC_BOOTSTRAP".into());
    for dir in ["cpp/syntax", "cpp/src", "cpp/bridge"] {
        // The compiler hands the proc macro tokens, never text, and the engine reads and
        // writes flat buffers: the lexer and the token trees are only for the
        // command-line tool and the tests.
        engine.sources(&manifest, dir, &["lexer.cpp", "tree_model.cpp"], true);
    }
    // The probe's second rustc, if any, runs while the engine compiles too.
    let mut provide = false;
    engine.build(&manifest.join("cpp"), &[], "mishap_engine", &mut || {
        provide = probe::finish(&probe_dir, runtime.take());
    });
    if env::var("CARGO_CFG_TARGET_OS").as_deref() == Ok("linux") {
        // An unresolved engine symbol fails here, at link time, instead of making the
        // compiler report the proc macro as a crate it "can't find".
        engine.directives.push("cargo:rustc-link-arg=-Wl,-z,defs".into());
    }

    engine.directives.push("cargo:rustc-check-cfg=cfg(mishap_provide)".into());
    if provide {
        engine.directives.push("cargo:rustc-cfg=mishap_provide".into());
    }
    engine.finish();
}
