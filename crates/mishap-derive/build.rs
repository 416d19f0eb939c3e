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

    let mut args: Vec<OsString> = cxx[1..].iter().map(OsString::from).collect();
    args.extend(["-std=c++20", "-fPIC", "-fvisibility=hidden", "-DNDEBUG"].map(OsString::from));
    args.push(opt_flag().into());
    args.extend(debug_flag().map(OsString::from));
    args.push("-I".into());
    args.push(manifest.join("cpp").into());
    // The user's flags come last so that they can override ours.
    args.extend(cxxflags.iter().map(OsString::from));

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
    if probe.and_then(|mut p| p.wait().ok()).map(|s| s.success()).unwrap_or(false) {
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
    keys.iter().filter_map(|k| env::var(k).ok()).find(|v| !v.trim().is_empty())
}

fn split(s: &str) -> Vec<String> {
    s.split_whitespace().map(String::from).collect()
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
        let mut names: Vec<String> =
            entries.filter_map(|e| e.ok()?.file_name().into_string().ok()).collect();
        names.sort();
        for name in names {
            if name.ends_with(".cpp") || name.ends_with(".h") {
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

/// Line tables only when the profile asks for debug information: file and line in
/// backtraces and profiles, at a fraction of the compile time of full debug info.
fn debug_flag() -> Option<&'static str> {
    let debug = env::var("DEBUG").unwrap_or_default();
    (debug == "true" || debug == "1" || debug == "2").then_some("-g1")
}

/// Compiles the sources as a few unity translation units, one per job: the engine's
/// sources share most of their headers, and parsing those once per job instead of once
/// per file is most of the cost of a clean build. Files are dealt out by cost so that
/// the groups finish together. Should a group fail (two files defining the same
/// file-local name, say), its files are compiled one by one, with a warning.
fn compile_all(cxx: &str, args: &[OsString], sources: &[PathBuf], obj_dir: &Path) -> Vec<PathBuf> {
    let jobs = env::var("NUM_JOBS").ok().and_then(|n| n.parse().ok()).unwrap_or(1usize).max(1);
    let groups = unity_groups(sources, jobs.min(sources.len().max(1)));
    let mut units = Vec::new();
    for (i, files) in groups.iter().enumerate() {
        let src = obj_dir.join(format!("unity{i}.cpp"));
        let mut text = String::new();
        for file in files {
            text.push_str(&format!("#include \"{}\"\n", file.display()));
        }
        write_if_changed(&src, &text);
        units.push(unit(src, obj_dir, &format!("unity{i}")));
    }
    let failed = run_all(cxx, args, &units, jobs);
    if failed.is_empty() {
        return units.into_iter().map(|u| u.obj).collect();
    }
    let mut objects = Vec::new();
    let mut singles = Vec::new();
    for (i, u) in units.into_iter().enumerate() {
        if !failed.contains(&i) {
            objects.push(u.obj);
            continue;
        }
        let first_error = fs::read_to_string(&u.log)
            .ok()
            .and_then(|log| log.lines().find(|l| l.contains("error")).map(String::from))
            .unwrap_or_default();
        println!("cargo:warning=engine unity build failed, compiling its files separately: {first_error}");
        for file in &groups[i] {
            let dir = file.parent().and_then(Path::file_name).unwrap_or_default().to_string_lossy();
            let stem = file.file_stem().unwrap_or_default().to_string_lossy();
            singles.push(unit(file.clone(), obj_dir, &format!("{dir}_{stem}")));
        }
    }
    let failed = run_all(cxx, args, &singles, jobs);
    if !failed.is_empty() {
        let mut message = String::from("compiling the mishap engine failed:\n");
        for i in failed {
            message.push_str(&fs::read_to_string(&singles[i].log).unwrap_or_default());
        }
        panic!("{message}");
    }
    objects.extend(singles.into_iter().map(|u| u.obj));
    objects
}

struct Unit {
    src: PathBuf,
    obj: PathBuf,
    log: PathBuf,
}

fn unit(src: PathBuf, obj_dir: &Path, name: &str) -> Unit {
    Unit { src, obj: obj_dir.join(format!("{name}.o")), log: obj_dir.join(format!("{name}.log")) }
}

/// Deals the sources into `n` groups, costliest file first onto the lightest group. A
/// file's cost is taken as its number of statements (semicolons), which follows the
/// compile time far better than its size does (data tables are cheap to compile), plus
/// two for every error-propagation macro, which expands to a check, a return and the
/// cleanups of everything live at that point.
fn unity_groups(sources: &[PathBuf], n: usize) -> Vec<Vec<PathBuf>> {
    let cost = |text: &[u8]| {
        let statements = text.iter().filter(|&&c| c == b';').count();
        let propagations = text.windows(7).filter(|w| w == b"SYNTAX_").count();
        statements + 2 * propagations
    };
    let mut costed: Vec<(usize, &PathBuf)> =
        sources.iter().map(|s| (fs::read(s).map(|b| cost(&b)).unwrap_or(0), s)).collect();
    costed.sort_by(|a, b| b.0.cmp(&a.0).then_with(|| a.1.cmp(b.1)));
    let mut loads = vec![0usize; n.max(1)];
    let mut groups: Vec<Vec<PathBuf>> = vec![Vec::new(); n.max(1)];
    for (cost, src) in costed {
        let lightest = (0..loads.len()).min_by_key(|&g| loads[g]).unwrap_or(0);
        loads[lightest] += cost;
        groups[lightest].push(src.clone());
    }
    groups.retain(|g| !g.is_empty());
    for group in &mut groups {
        group.sort();
    }
    groups
}

/// Leaves an unchanged file alone, so that its timestamp does not change.
fn write_if_changed(path: &Path, text: &str) {
    if fs::read_to_string(path).map(|old| old == text).unwrap_or(false) {
        return;
    }
    fs::write(path, text).unwrap_or_else(|e| panic!("cannot write {}: {e}", path.display()));
}

/// Compiles every unit, at most `jobs` compilers at a time, each writing its messages
/// to the unit's log; returns the indices of the units that failed.
fn run_all(cxx: &str, args: &[OsString], units: &[Unit], jobs: usize) -> Vec<usize> {
    let mut failed = Vec::new();
    let mut running: Vec<(usize, Child)> = Vec::new();
    let mut next = 0;
    while next < units.len() || !running.is_empty() {
        if next < units.len() && running.len() < jobs {
            let u = &units[next];
            let log = fs::File::create(&u.log)
                .unwrap_or_else(|e| panic!("cannot create {}: {e}", u.log.display()));
            let child = Command::new(cxx)
                .args(args)
                .arg("-c")
                .arg(&u.src)
                .arg("-o")
                .arg(&u.obj)
                .stdout(Stdio::null())
                .stderr(log)
                .spawn()
                .unwrap_or_else(|e| panic!("cannot run the C++ compiler `{cxx}`: {e}"));
            running.push((next, child));
            next += 1;
            continue;
        }
        // The oldest first: the units are about equally long.
        let (i, mut child) = running.remove(0);
        if !child.wait().map(|s| s.success()).unwrap_or(false) {
            failed.push(i);
        }
    }
    failed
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
    let found = Command::new(&cxx[0])
        .args(&cxx[1..])
        .args(cxxflags)
        .arg(format!("-print-file-name={archive}"))
        .stderr(Stdio::null())
        .output()
        .ok()
        .filter(|o| o.status.success())
        .map(|o| PathBuf::from(String::from_utf8_lossy(&o.stdout).trim()))
        .filter(|p| p.is_absolute() && p.is_file());
    match found.as_deref().and_then(Path::parent) {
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
