//! Compiles the C++ engine (cpp/{syntax,src,bridge}/*.cpp) into a static library by
//! calling the C++ compiler directly, as one unity translation unit per job, and links
//! it with a static C++ runtime where the toolchain has one. Also probes whether the
//! compiler running this build has `error_generic_member_access`, which the emitted
//! `provide` methods need.
//!
//! The work runs in child processes, not threads: the script itself stays small, and
//! compiling it is part of every clean build.
//!
//! Environment: the compiler is the first of `CXX_<host>`, `HOST_CXX`, `CXX` (default
//! `c++`), its flags the first of `CXXFLAGS_<host>`, `HOST_CXXFLAGS`, `CXXFLAGS`; the
//! archiver likewise from `AR` (default `ar`). The derive runs on the host, so host
//! settings win when cross-compiling.

use std::env;
use std::ffi::OsString;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, Stdio};

const SOURCE_DIRS: [&str; 3] = ["syntax", "src", "bridge"];
// The compiler hands the proc macro tokens, never text: the lexer is only for the
// command-line tool and the tests.
const NOT_COMPILED: [&str; 1] = ["lexer.cpp"];

fn main() {
    let manifest = PathBuf::from(env::var_os("CARGO_MANIFEST_DIR").expect("CARGO_MANIFEST_DIR"));
    let out = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"));
    let host = env::var("HOST").expect("HOST");

    let cxx = split(&tool_env("CXX", &host).unwrap_or_else(|| "c++".into()));
    let cxxflags = tool_env("CXXFLAGS", &host).map(|f| split(&f)).unwrap_or_default();
    let ar = tool_env("AR", &host).unwrap_or_else(|| "ar".into());
    for var in ["OPT_LEVEL", "DEBUG", "NUM_JOBS", "RUSTC_BOOTSTRAP"] {
        println!("cargo:rerun-if-env-changed={var}");
    }

    let sources = collect_sources(&manifest);
    let obj_dir = out.join("obj");
    fs::create_dir_all(&obj_dir).expect("create the object directory");

    let mut args: Vec<OsString> = Vec::new();
    for arg in &cxx[1..] {
        args.push(arg.into());
    }
    let opt = opt_flag();
    for arg in ["-std=c++20", "-fPIC", "-fvisibility=hidden", "-DNDEBUG", opt] {
        args.push(arg.into());
    }
    if opt == "-Og" && is_gcc(&cxx) {
        for arg in GCC_OG_EXTRA {
            args.push(arg.into());
        }
    }
    if let Some(flag) = debug_flag() {
        args.push(flag.into());
    }
    args.push("-I".into());
    args.push(manifest.join("cpp").into());
    // The user's flags come last so that they can override ours.
    for flag in &cxxflags {
        args.push(flag.into());
    }

    // The probe's rustc runs while the engine compiles.
    let probe = start_probe(&out);
    let objects = compile_all(&cxx[0], &args, &sources, &obj_dir);

    let lib = out.join("libmishap_engine.a");
    let _ = fs::remove_file(&lib);
    let status = Command::new(&ar)
        .arg("crs")
        .arg(&lib)
        .args(&objects)
        .status()
        .unwrap_or_else(|e| panic!("cannot run the archiver `{ar}`: {e}"));
    assert!(status.success(), "`{ar} crs` failed with {status}");
    println!("cargo:rustc-link-search=native={}", out.display());
    println!("cargo:rustc-link-lib=static=mishap_engine");
    link_cxx_runtime(&cxx, &cxxflags);
    if env::var("CARGO_CFG_TARGET_OS").as_deref() == Ok("linux") {
        // An unresolved engine symbol fails here, at link time, instead of making the
        // compiler report the proc macro as a crate it "can't find".
        println!("cargo:rustc-link-arg=-Wl,-z,defs");
    }

    println!("cargo:rustc-check-cfg=cfg(mishap_provide)");
    let provide = match probe {
        Some(mut child) => child.wait().map(|status| status.success()).unwrap_or(false),
        None => false,
    };
    if provide {
        println!("cargo:rustc-cfg=mishap_provide");
    }
}

/// The first of `NAME_<host>` (with dashes or underscores), `HOST_NAME` and `NAME`.
fn tool_env(name: &str, host: &str) -> Option<String> {
    let keys = [
        format!("{name}_{host}"),
        format!("{name}_{}", host.replace('-', "_")),
        format!("HOST_{name}"),
        name.to_string(),
    ];
    for key in &keys {
        println!("cargo:rerun-if-env-changed={key}");
    }
    for key in &keys {
        if let Ok(value) = env::var(key) {
            if !value.trim().is_empty() {
                return Some(value);
            }
        }
    }
    None
}

fn split(s: &str) -> Vec<String> {
    let mut words = Vec::new();
    for word in s.split_whitespace() {
        words.push(word.to_string());
    }
    words
}

/// Every .cpp of the engine; every file of the source directories is an input.
fn collect_sources(manifest: &Path) -> Vec<PathBuf> {
    let mut sources = Vec::new();
    for dir in SOURCE_DIRS {
        let rel = Path::new("cpp").join(dir);
        // Catches files being added or removed.
        println!("cargo:rerun-if-changed={}", rel.display());
        let entries = fs::read_dir(manifest.join(&rel))
            .unwrap_or_else(|e| panic!("cannot read {}: {e}", manifest.join(&rel).display()));
        // In directory order: unity_groups puts the sources in path order.
        for entry in entries.flatten() {
            let name = entry.file_name().to_string_lossy().into_owned();
            if name.ends_with(".cpp") || name.ends_with(".h") || name.ends_with(".def") {
                println!("cargo:rerun-if-changed={}", rel.join(&name).display());
            }
            if name.ends_with(".cpp") && !NOT_COMPILED.contains(&name.as_str()) {
                sources.push(manifest.join(&rel).join(&name));
            }
        }
    }
    sources
}

/// cargo builds proc macros without optimisation even in release builds
/// (build-override opt-level 0), and the engine unoptimised is slow; -Og optimises
/// what does not get in the way of debugging, which keeps most of the speed of -O1 at
/// less compile time than even -O0. OPT_LEVEL 1 gets -O1, 2 or 3 (a build-override
/// asking for speed) -O2, "s" and "z" ask for size.
fn opt_flag() -> &'static str {
    match env::var("OPT_LEVEL").as_deref() {
        Ok("1") => "-O1",
        Ok("2") | Ok("3") => "-O2",
        Ok("s") | Ok("z") => "-Os",
        _ => "-Og",
    }
}

/// Two optimisations that GCC's -Og leaves out although they cost it no compile time
/// here: inlining a function into its only caller, and keeping the members of small
/// records (spans, results, cursors) in registers. Together they take about 5 % off the
/// engine's run time. Clang rejects both flags, and its -Og is -O1 anyway.
const GCC_OG_EXTRA: [&str; 2] = ["-finline-functions-called-once", "-ftree-sra"];

/// Whether `cxx` is GCC, which says so in its version text; clang, even installed as
/// `g++`, does not.
fn is_gcc(cxx: &[String]) -> bool {
    Command::new(&cxx[0])
        .args(&cxx[1..])
        .arg("--version")
        .stderr(Stdio::null())
        .output()
        .map(|out| out.status.success() && contains(&out.stdout, b"Free Software Foundation"))
        .unwrap_or(false)
}

fn contains(haystack: &[u8], needle: &[u8]) -> bool {
    haystack.windows(needle.len()).any(|w| w == needle)
}

/// Line tables only when the profile asks for debug information: file and line in
/// backtraces and profiles, at a fraction of the compile time of full debug info.
fn debug_flag() -> Option<&'static str> {
    let debug = env::var("DEBUG").unwrap_or_default();
    (debug == "true" || debug == "1" || debug == "2").then_some("-g1")
}

/// Compiles the sources as a few unity translation units, one per job: the engine's
/// sources share most of their headers, and parsing those once per job instead of once
/// per file is most of the cost of a clean build. The groups are split by cost so that
/// they finish together. (The engine's tests compile all sources as one unit, so every
/// grouping compiles.)
fn compile_all(cxx: &str, args: &[OsString], sources: &[PathBuf], obj_dir: &Path) -> Vec<PathBuf> {
    let jobs = env::var("NUM_JOBS").ok().and_then(|n| n.parse().ok()).unwrap_or(1usize).max(1);
    let groups = unity_groups(sources, jobs.min(sources.len().max(1)));
    let mut children = Vec::new();
    let mut objects = Vec::new();
    for (i, files) in groups.iter().enumerate() {
        let src = obj_dir.join(format!("unity{i}.cpp"));
        let mut text = String::new();
        for file in files {
            text.push_str(&format!("#include \"{}\"\n", file.display()));
        }
        write_if_changed(&src, &text);
        let obj = obj_dir.join(format!("unity{i}.o"));
        let log = obj_dir.join(format!("unity{i}.log"));
        let log_file = fs::File::create(&log).unwrap_or_else(|e| panic!("cannot create {}: {e}", log.display()));
        let child = Command::new(cxx)
            .args(args)
            .arg("-c")
            .arg(&src)
            .arg("-o")
            .arg(&obj)
            .stdout(Stdio::null())
            .stderr(log_file)
            .spawn()
            .unwrap_or_else(|e| panic!("cannot run the C++ compiler `{cxx}`: {e}"));
        children.push((child, log));
        objects.push(obj);
    }
    let mut failed = false;
    let mut messages = String::new();
    for (mut child, log) in children {
        if !child.wait().map(|s| s.success()).unwrap_or(false) {
            failed = true;
            messages.push_str(&fs::read_to_string(&log).unwrap_or_default());
        }
    }
    if failed {
        panic!("compiling the mishap engine failed:\n{messages}");
    }
    objects
}

/// Splits the sources into `n` groups of about equal cost, each a run of neighbouring
/// files in path order: files of one directory share the most template instantiations,
/// and a unit compiles each of those once. A file joins the group in which the middle
/// of its cost falls. A file's cost is taken as its number of statements (semicolons),
/// which follows the compile time far better than its size does (data tables are cheap
/// to compile), plus two for every error-propagation macro, which expands to a check, a
/// return and the cleanups of everything live at that point, plus a fixed 40 for what
/// any file instantiates from the headers it uses.
fn unity_groups(sources: &[PathBuf], n: usize) -> Vec<Vec<PathBuf>> {
    let mut ordered = sources.to_vec();
    sort_paths(&mut ordered);
    let mut costs = Vec::new();
    let mut total = 0;
    for src in &ordered {
        let text = fs::read(src).unwrap_or_default();
        let statements = text.iter().filter(|&&c| c == b';').count();
        let propagations = text.windows(7).filter(|w| w == b"SYNTAX_").count();
        let cost = 40 + statements + 2 * propagations;
        costs.push(cost);
        total += cost;
    }
    let n = n.max(1);
    let mut groups: Vec<Vec<PathBuf>> = vec![Vec::new(); n];
    let mut before = 0;
    for (src, cost) in ordered.into_iter().zip(costs) {
        let middle = 2 * before + cost;
        groups[(middle * n / (2 * total)).min(n - 1)].push(src);
        before += cost;
    }
    groups.retain(|g| !g.is_empty());
    groups
}

fn sort_paths(paths: &mut [PathBuf]) {
    for i in 1..paths.len() {
        let mut j = i;
        while j > 0 && paths[j] < paths[j - 1] {
            paths.swap(j - 1, j);
            j -= 1;
        }
    }
}

/// Leaves an unchanged file alone, so that its timestamp does not change.
fn write_if_changed(path: &Path, text: &str) {
    if fs::read_to_string(path).map(|old| old == text).unwrap_or(false) {
        return;
    }
    fs::write(path, text).unwrap_or_else(|e| panic!("cannot write {}: {e}", path.display()));
}

/// Links the C++ runtime: the toolchain's static libstdc++ when it has one (so that the
/// proc macro needs no libstdc++ at run time), else the shared one.
fn link_cxx_runtime(cxx: &[String], cxxflags: &[String]) {
    let target_os = env::var("CARGO_CFG_TARGET_OS").unwrap_or_default();
    if target_os == "macos" || target_os == "ios" {
        println!("cargo:rustc-link-lib=dylib=c++");
        return;
    }
    let libcxx = cxxflags.iter().any(|f| f == "-stdlib=libc++");
    let name = if libcxx { "c++" } else { "stdc++" };
    let archive = format!("lib{name}.a");
    let mut found = None;
    let output = Command::new(&cxx[0])
        .args(&cxx[1..])
        .args(cxxflags)
        .arg(format!("-print-file-name={archive}"))
        .stderr(Stdio::null())
        .output();
    if let Ok(output) = output {
        // A compiler without the archive prints its bare name back.
        let path = PathBuf::from(String::from_utf8_lossy(&output.stdout).trim());
        if output.status.success() && path.is_absolute() && path.is_file() {
            found = path.parent().map(Path::to_path_buf);
        }
    }
    match found {
        Some(dir) => {
            println!("cargo:rustc-link-search=native={}", dir.display());
            println!("cargo:rustc-link-lib=static:+verbatim={archive}");
        }
        None => println!("cargo:rustc-link-lib=dylib={name}"),
    }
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
