//! Compiles the C++ engine for a build script: this crate's, and mishap-expand's, which
//! includes this file by its path. The compiler is checked once before anything is
//! compiled, and every failure ends the build with one message that says what to do.
//!
//! The compiler is called directly, as a few unity translation units, as many at once
//! as cargo's jobserver (`CARGO_MAKEFLAGS`, else `NUM_JOBS`) has tokens for, two at
//! most, and the engine is linked with a static C++ runtime where the toolchain has
//! one. The work runs in child processes, not threads: the script itself stays small,
//! and compiling it is part of every clean build. For the same reason the code keeps to
//! a few types and plain loops: each generic library function that it instantiates
//! (iterator adapters, closures, substring search, number parsing, `join`) is compiled
//! anew, unoptimised, into every build script that includes this file.
//!
//! Environment: the compiler is the first of `CXX_<host>`, `HOST_CXX`, `CXX` (default
//! `c++`), its flags the first of `CXXFLAGS_<host>`, `HOST_CXXFLAGS`, `CXXFLAGS`; the
//! archiver likewise from `AR` (default `ar`). The engine runs on the host, so host
//! settings win when cross-compiling.

use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{Child, Command, ExitStatus, Stdio};

/// The settings of one engine build, its sources, and the directives for cargo. The
/// directives are printed only once the build has succeeded, so that a failing build
/// shows its message alone rather than after a hundred directives.
pub struct Engine {
    pub directives: Vec<String>,
    sources: Vec<PathBuf>,
    /// The compiler's words.
    cxx: Vec<String>,
    /// The user's flags.
    flags: Vec<String>,
    /// The flags of every compile, the user's among them.
    args: Vec<String>,
    ar: String,
}

impl Engine {
    /// Reads the settings and checks the compiler; exits with a message when it cannot
    /// build the engine.
    pub fn new() -> Engine {
        let host = env::var("HOST").expect("HOST");
        let mut directives = Vec::new();
        for var in ["OPT_LEVEL", "DEBUG", "NUM_JOBS"] {
            directives.push(format!("cargo:rerun-if-env-changed={var}"));
        }
        // An empty key: not set.
        let (cxx_key, cxx) = tool_env("CXX", &host, &mut directives);
        let (flags_from, flags) = tool_env("CXXFLAGS", &host, &mut directives);
        let (_, ar) = tool_env("AR", &host, &mut directives);
        let cxx_from = if cxx_key.is_empty() {
            "the default, as CXX is not set".to_string()
        } else {
            format!("from {cxx_key}")
        };
        let mut engine = Engine {
            directives,
            sources: Vec::new(),
            cxx: split(if cxx_key.is_empty() { "c++" } else { &cxx }),
            flags: split(&flags),
            args: Vec::new(),
            ar: if ar.is_empty() { "ar".to_string() } else { ar },
        };
        engine.check_compiler(&cxx_from, &flags_from, &host);
        engine
    }

    /// Adds the `.cpp` files of `dir` (relative to the manifest's directory) but `skip`
    /// to the sources, in directory order. Every `.cpp` and `.h` there is declared an
    /// input, and so is the directory itself when `watch_dir` (which catches files being
    /// added or removed; cargo scans a directory input as a whole, so it must not hold a
    /// target directory).
    pub fn sources(&mut self, manifest: &Path, dir: &str, skip: &[&str], watch_dir: bool) {
        if watch_dir {
            self.directives.push(format!("cargo:rerun-if-changed={dir}"));
        }
        let path = manifest.join(dir);
        let entries = match fs::read_dir(&path) {
            Ok(entries) => entries,
            Err(e) => fail(&format!("cannot read {}: {e}", path.display())),
        };
        for entry in entries {
            let Ok(entry) = entry else { continue };
            let name = entry.file_name().to_string_lossy().into_owned();
            let cpp = name.ends_with(".cpp");
            if cpp || name.ends_with(".h") || name.ends_with(".def") {
                self.directives.push(format!("cargo:rerun-if-changed={dir}/{name}"));
            }
            if cpp && !skip.contains(&name.as_str()) {
                self.sources.push(path.join(&name));
            }
        }
    }

    /// Compiles the sources with `include` on the include path and the given extra
    /// arguments (defines), archives them as `lib<name>.a` in OUT_DIR and links that and
    /// the C++ runtime. `meanwhile` runs once the compile jobs have started.
    pub fn build(&mut self, include: &Path, extra: &[&str], name: &str, meanwhile: &mut dyn FnMut()) {
        let out = out_dir();
        let obj_dir = out.join("obj");
        if let Err(e) = fs::create_dir_all(&obj_dir) {
            fail(&format!("cannot create {}: {e}", obj_dir.display()));
        }
        let mut compile = self.command(&self.args);
        compile.arg("-I").arg(include);
        for arg in extra {
            compile.arg(arg);
        }
        let units = compile_all(compile, &self.cxx[0], &mut self.sources, &obj_dir, meanwhile);

        let lib = out.join(format!("lib{name}.a"));
        let _ = fs::remove_file(&lib);
        let ar = &self.ar;
        let mut archive = Command::new(ar);
        archive.arg("crs").arg(&lib);
        for i in 0..units {
            archive.arg(obj_dir.join(format!("unity{i}.o")));
        }
        match archive.output() {
            Err(e) => fail(&format!("cannot run the archiver `{ar}` (set AR to choose another): {e}")),
            Ok(out) if !out.status.success() => {
                fail(&format!("`{ar} crs` failed with {}:\n{}", out.status, String::from_utf8_lossy(&out.stderr)))
            }
            Ok(_) => {}
        }
        self.directives.push(format!("cargo:rustc-link-search=native={}", out.display()));
        self.directives.push(format!("cargo:rustc-link-lib=static={name}"));
        self.link_cxx_runtime();
    }

    /// Prints the directives for cargo.
    pub fn finish(self) {
        for line in &self.directives {
            println!("{line}");
        }
    }

    /// The compiler with `args` after its own words.
    fn command(&self, args: &[String]) -> Command {
        let mut command = Command::new(&self.cxx[0]);
        for arg in &self.cxx[1..] {
            command.arg(arg);
        }
        for arg in args {
            command.arg(arg);
        }
        command
    }

    /// Runs the compiler once for its version text, then on a small file that asks for
    /// what the engine uses of C++20, with the flags of the real compiles.
    fn check_compiler(&mut self, cxx_from: &str, flags_from: &str, host: &str) {
        let cxx = join(&self.cxx, " ");
        let version = match self.command(&["--version".to_string()]).output() {
            Ok(out) => out,
            Err(e) => fail(&format!(
                "{}: cannot run the C++ compiler `{cxx}` ({cxx_from}): {e}\n\n{}",
                crate_name(),
                advice(host)
            )),
        };
        // GCC names its maker in its version text; clang, even installed as `g++`, does not.
        let gcc = version.status.success() && find(&version.stdout, b"Free Software Foundation").is_some();
        self.args = compile_args(gcc, &self.flags);
        let version = String::from_utf8_lossy(&version.stdout);
        let first = version.lines().next().unwrap_or_default().trim();
        let found = if first.is_empty() {
            format!("`{cxx}` ({cxx_from})")
        } else {
            format!("`{cxx}` ({cxx_from}; version: {first})")
        };

        let probe = out_dir().join("cxx20-probe.cpp");
        if let Err(e) = write_if_changed(&probe, PROBE) {
            fail(&format!("cannot write {}: {e}", probe.display()));
        }
        let mut command = self.command(&self.args);
        command.arg("-fsyntax-only").arg(&probe);
        let (status, output) = match command.output() {
            Ok(out) => (out.status, String::from_utf8_lossy(&out.stderr).into_owned()),
            Err(e) => fail(&format!("{}: cannot run the C++ compiler {found}: {e}", crate_name())),
        };
        if status.success() {
            return;
        }
        let mut lacks: Vec<String> = Vec::new();
        for line in output.lines() {
            let Some(at) = find(line.as_bytes(), MARKER.as_bytes()) else { continue };
            // Compilers quote the line of the #error too.
            let what = line[at + MARKER.len()..].trim_end_matches('"').to_string();
            if !lacks.contains(&what) {
                lacks.push(what);
            }
        }
        let what = if lacks.is_empty() {
            format!("cannot compile a small C++20 file:\n{}", failure_report(&command, status, &output))
        } else {
            let mut what = format!("lacks {}", join(&lacks, ", "));
            let mut std = "";
            for flag in &self.flags {
                if flag.starts_with("-std=") {
                    std = flag;
                }
            }
            if !std.is_empty() {
                what.push_str(&format!(": {flags_from} sets `{std}`, which overrides the engine's -std=c++20"));
            }
            what + "."
        };
        fail(&format!("{}: the C++ compiler {found} {what}\n\n{}", crate_name(), advice(host)));
    }

    /// Links the C++ runtime: the toolchain's static libstdc++ when it has one (so that
    /// the result needs no libstdc++ at run time), else the shared one.
    fn link_cxx_runtime(&mut self) {
        let target_os = var("CARGO_CFG_TARGET_OS");
        if target_os == "macos" || target_os == "ios" {
            self.directives.push("cargo:rustc-link-lib=dylib=c++".into());
            return;
        }
        let libcxx = self.flags.contains(&"-stdlib=libc++".to_string());
        let name = if libcxx { "c++" } else { "stdc++" };
        let archive = format!("lib{name}.a");
        let mut found = None;
        let mut command = self.command(&self.flags);
        let output = command.arg(format!("-print-file-name={archive}")).stderr(Stdio::null()).output();
        if let Ok(output) = output {
            // A compiler without the archive prints its bare name back.
            let path = PathBuf::from(String::from_utf8_lossy(&output.stdout).trim());
            if output.status.success() && path.is_absolute() && path.is_file() {
                found = path.parent().map(Path::to_path_buf);
            }
        }
        match found {
            Some(dir) => {
                self.directives.push(format!("cargo:rustc-link-search=native={}", dir.display()));
                self.directives.push(format!("cargo:rustc-link-lib=static:+verbatim={archive}"));
            }
            None => self.directives.push(format!("cargo:rustc-link-lib=dylib={name}")),
        }
    }
}

/// The flags of every compile: ours, then the user's (so that they can override ours),
/// then `-w`: the engine's warnings are checked by the project itself, and a user's
/// `-Werror` must not turn them into a failed build.
fn compile_args(gcc: bool, flags: &[String]) -> Vec<String> {
    let opt = opt_flag();
    let mut args = Vec::new();
    for arg in ["-std=c++20", "-fPIC", "-fvisibility=hidden", "-DNDEBUG", opt] {
        args.push(arg.to_string());
    }
    if opt == "-Og" && gcc {
        for arg in GCC_OG_EXTRA {
            args.push(arg.to_string());
        }
    }
    if debug_info() {
        args.push("-g1".to_string());
    }
    args.extend_from_slice(flags);
    args.push("-w".to_string());
    args
}

/// What the engine uses of C++20: the language mode, the language features that older
/// compilers lack even in that mode (g++ 10 has no `using enum`), and the library pieces
/// beyond C++17, by their feature-test macros. Each `#error` names what is missing after
/// the marker that the check looks for.
const PROBE: &str = r#"#if __cplusplus < 202002L
#error "mishap-lacks: C++20 (__cplusplus is below 202002L)"
#elif !__has_include(<version>)
#error "mishap-lacks: the C++20 header <version>"
#else
#include <version>
#if !defined(__cpp_concepts) || __cpp_concepts < 201907L
#error "mishap-lacks: concepts (requires clauses)"
#endif
#if !defined(__cpp_using_enum)
#error "mishap-lacks: using enum"
#endif
#if !defined(__cpp_constinit)
#error "mishap-lacks: constinit"
#endif
#if !defined(__cpp_lib_starts_ends_with)
#error "mishap-lacks: std::string_view::starts_with"
#endif
#if !defined(__cpp_lib_remove_cvref)
#error "mishap-lacks: std::remove_cvref_t"
#endif
#endif
"#;

const MARKER: &str = "mishap-lacks: ";

/// What the engine needs and how to choose the compiler, for the end of a message.
fn advice(host: &str) -> String {
    format!(
        "{} compiles its C++20 engine while it builds, with g++ 11 or clang 14 or newer and \
         their standard library. Install one, or choose the compiler with CXX, e.g. \
         `CXX=clang++ cargo build` (CXX_{host} and HOST_CXX take precedence over CXX; \
         CXXFLAGS gives its flags).",
        crate_name()
    )
}

fn crate_name() -> String {
    var("CARGO_PKG_NAME")
}

/// The value of an environment variable, empty when it is not set.
fn var(key: &str) -> String {
    env::var(key).unwrap_or_default()
}

fn out_dir() -> PathBuf {
    PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR"))
}

/// Ends the build script with `message` on standard error, which cargo shows.
fn fail(message: &str) -> ! {
    eprintln!("{message}");
    std::process::exit(1);
}

/// `fail`, once the tokens taken from the jobserver are given back.
fn bail(tokens: &mut Option<Tokens>, message: &str) -> ! {
    drop(tokens.take());
    fail(message)
}

/// The command of a failed compile, its exit status and what it printed.
fn failure_report(command: &Command, status: ExitStatus, output: &str) -> String {
    let mut words = quoted(&command.get_program().to_string_lossy());
    for arg in command.get_args() {
        words.push(' ');
        words.push_str(&quoted(&arg.to_string_lossy()));
    }
    let output = output.trim_end();
    let output = if output.is_empty() { " (none)".to_string() } else { format!("\n{output}") };
    format!("  command: {words}\n  {status}\n  compiler output:{output}")
}

/// `word` as a shell reads it back.
fn quoted(word: &str) -> String {
    let mut plain = !word.is_empty();
    for &c in word.as_bytes() {
        plain &= c.is_ascii_alphanumeric() || b"-_./=+:,@%".contains(&c);
    }
    if plain {
        return word.to_string();
    }
    let mut quoted = "'".to_string();
    for c in word.chars() {
        if c == '\'' {
            quoted.push_str(r"'\''");
        } else {
            quoted.push(c);
        }
    }
    quoted + "'"
}

/// The first of `NAME_<host>` (with dashes or underscores), `HOST_NAME` and `NAME` that
/// is set to more than blanks: that variable and its value, else two empty strings.
/// Each is declared an input.
fn tool_env(name: &str, host: &str, directives: &mut Vec<String>) -> (String, String) {
    let keys = [
        format!("{name}_{host}"),
        format!("{name}_{}", underscored(host)),
        format!("HOST_{name}"),
        name.to_string(),
    ];
    for key in &keys {
        directives.push(format!("cargo:rerun-if-env-changed={key}"));
    }
    for key in keys {
        let value = var(&key);
        if !value.trim().is_empty() {
            return (key, value);
        }
    }
    (String::new(), String::new())
}

fn underscored(host: &str) -> String {
    let mut text = String::new();
    for c in host.chars() {
        text.push(if c == '-' { '_' } else { c });
    }
    text
}

fn split(s: &str) -> Vec<String> {
    let mut words = Vec::new();
    for word in s.split_whitespace() {
        words.push(word.to_string());
    }
    words
}

fn join(words: &[String], between: &str) -> String {
    let mut text = String::new();
    for word in words {
        if !text.is_empty() {
            text.push_str(between);
        }
        text.push_str(word);
    }
    text
}

/// Where `needle` first occurs in `haystack`.
fn find(haystack: &[u8], needle: &[u8]) -> Option<usize> {
    let mut at = 0;
    while at + needle.len() <= haystack.len() {
        if haystack[at..].starts_with(needle) {
            return Some(at);
        }
        at += 1;
    }
    None
}

/// A decimal number, as `str::parse` reads one.
fn number(text: &str) -> Option<usize> {
    let digits = text.strip_prefix('+').unwrap_or(text);
    let mut n: usize = 0;
    for &c in digits.as_bytes() {
        if !c.is_ascii_digit() {
            return None;
        }
        n = n.checked_mul(10)?.checked_add(usize::from(c - b'0'))?;
    }
    (!digits.is_empty()).then_some(n)
}

/// cargo builds proc macros without optimisation even in release builds
/// (build-override opt-level 0), and the engine unoptimised is slow; -Og optimises
/// what does not get in the way of debugging, which keeps most of the speed of -O1 at
/// less compile time than even -O0. OPT_LEVEL 1 gets -O1, 2 or 3 (a build-override
/// asking for speed) -O2, "s" and "z" ask for size.
fn opt_flag() -> &'static str {
    match var("OPT_LEVEL").as_str() {
        "1" => "-O1",
        "2" | "3" => "-O2",
        "s" | "z" => "-Os",
        _ => "-Og",
    }
}

/// Two optimisations that GCC's -Og leaves out although they cost it no compile time
/// here: inlining a function into its only caller, and keeping the members of small
/// records (spans, results, cursors) in registers. Together they take about 5 % off the
/// engine's run time. Clang rejects both flags, and its -Og is -O1 anyway.
const GCC_OG_EXTRA: [&str; 2] = ["-finline-functions-called-once", "-ftree-sra"];

/// Line tables (-g1) only when the profile asks for debug information: file and line in
/// backtraces and profiles, at a fraction of the compile time of full debug info.
fn debug_info() -> bool {
    let debug = var("DEBUG");
    debug == "true" || debug == "1" || debug == "2"
}

/// A compile job: its command, and its process while it runs.
struct Job {
    command: Command,
    child: Option<Child>,
}

/// Compiles the sources as a few unity translation units with `compile` (the compiler
/// and its flags), and says how many: the engine's sources share most of their
/// headers, and parsing those once per unit instead of once per file is most of the
/// cost of a clean build. The groups are split by cost so that they finish together.
/// (The project's tests compile all sources as one unit, so every grouping compiles.)
/// There are as many units as jobs may run, which cargo's jobserver decides, but at
/// most `MAX_UNITS`. A failure shows the first failed job alone: jobs that include a
/// broken header all print the same errors.
fn compile_all(
    compile: Command,
    cxx: &str,
    sources: &mut [PathBuf],
    obj_dir: &Path,
    meanwhile: &mut dyn FnMut(),
) -> usize {
    let want = MAX_UNITS.min(sources.len()).max(1);
    let mut tokens = Tokens::connect(&var("CARGO_MAKEFLAGS"));
    let units = match &mut tokens {
        Some(tokens) => 1 + tokens.acquire(want - 1),
        None => number(&var("NUM_JOBS")).unwrap_or(1).clamp(1, want),
    };
    let group = unity_groups(sources, units);
    let mut jobs = Vec::new();
    for g in 0..units {
        let mut text = String::new();
        for i in 0..sources.len() {
            if group[i] == g {
                text.push_str(&format!("#include \"{}\"\n", sources[i].display()));
            }
        }
        if text.is_empty() {
            continue;
        }
        let unit = jobs.len();
        let src = obj_dir.join(format!("unity{unit}.cpp"));
        if let Err(e) = write_if_changed(&src, &text) {
            bail(&mut tokens, &format!("cannot write {}: {e}", src.display()));
        }
        let log = obj_dir.join(format!("unity{unit}.log"));
        let log_file = match fs::File::create(&log) {
            Ok(file) => file,
            Err(e) => bail(&mut tokens, &format!("cannot create {}: {e}", log.display())),
        };
        let mut command = clone(&compile);
        command.arg("-c").arg(&src).arg("-o").arg(obj_dir.join(format!("unity{unit}.o")));
        command.stdout(Stdio::null()).stderr(log_file);
        jobs.push(Job { command, child: None });
    }
    for job in &mut jobs {
        match job.command.spawn() {
            Ok(child) => job.child = Some(child),
            Err(e) => bail(&mut tokens, &format!("cannot run the C++ compiler `{cxx}`: {e}")),
        }
    }
    // Blocks the release of tokens only of jobs that end meanwhile.
    meanwhile();
    // Each job that ends gives its token back at once, so the jobs of other crates can
    // start while the last units compile.
    let mut first_failed = None;
    let mut failures = 0;
    let mut running = jobs.len();
    while running > 0 {
        let mut ended = false;
        for (i, job) in jobs.iter_mut().enumerate() {
            let Some(child) = &mut job.child else { continue };
            let status = match child.try_wait() {
                Ok(Some(status)) => status,
                Ok(None) => continue,
                Err(e) => bail(&mut tokens, &format!("cannot wait for the C++ compiler `{cxx}`: {e}")),
            };
            job.child = None;
            running -= 1;
            ended = true;
            if let Some(tokens) = &mut tokens {
                tokens.release(running.saturating_sub(1));
            }
            if !status.success() && first_failed.is_none() {
                first_failed = Some((i, status));
            }
            failures += usize::from(!status.success());
        }
        if !ended {
            std::thread::sleep(std::time::Duration::from_millis(10));
        }
    }
    drop(tokens);
    if let Some((i, status)) = first_failed {
        let output = fs::read_to_string(obj_dir.join(format!("unity{i}.log"))).unwrap_or_default();
        let mut message = format!(
            "{}: compiling the mishap engine failed:\n{}",
            crate_name(),
            failure_report(&jobs[i].command, status, &output)
        );
        if failures > 1 {
            message.push_str(&format!(
                "\n\n{} more of the {} compile jobs failed too; the output of job N is in {}",
                failures - 1,
                jobs.len(),
                obj_dir.join("unityN.log").display()
            ));
        }
        fail(&message);
    }
    jobs.len()
}

/// A copy of `command`'s program and arguments.
fn clone(command: &Command) -> Command {
    let mut copy = Command::new(command.get_program());
    for arg in command.get_args() {
        copy.arg(arg);
    }
    copy
}

/// The most unity units worth compiling. Every unit parses the headers again: a second
/// unit takes a third off the wall time for a tenth more CPU time, a third unit a tenth
/// for a sixth more, further ones nothing for far more. A clean dev build of
/// mishap-derive from an empty target directory at -j15, medians of 5 runs (load 7 to
/// 12), wall and CPU seconds by units: 1: 6.1, 6.4; 2: 4.1, 6.9; 3: 3.7, 8.1; 4: 4.2,
/// 10.8; 6: 3.9, 11.8.
const MAX_UNITS: usize = 2;

/// Tokens taken from cargo's jobserver. Cargo gives a build script one token, which
/// its first job runs on; every further job at once needs a token of its own. They go
/// back by `release` as jobs end, and all of them when the holder is dropped, also on a
/// panic (`fail` exits without unwinding: `bail` gives them back first).
struct Tokens {
    read: fs::File,
    write: fs::File,
    held: Vec<u8>,
}

/// How cargo (or a make above it) names its jobserver in `CARGO_MAKEFLAGS`: the last
/// `--jobserver-auth=` or older `--jobserver-fds=` word, a named pipe or two inherited
/// file descriptors.
#[cfg_attr(test, derive(Debug, PartialEq))]
enum Jobserver {
    Fifo(PathBuf),
    Fds(usize, usize),
}

fn jobserver(flags: &str) -> Option<Jobserver> {
    let mut last = None;
    for word in flags.split_whitespace() {
        let value = word.strip_prefix("--jobserver-auth=").or(word.strip_prefix("--jobserver-fds="));
        if value.is_some() {
            last = value;
        }
    }
    let value = last?;
    if let Some(path) = value.strip_prefix("fifo:") {
        return if path.is_empty() { None } else { Some(Jobserver::Fifo(path.into())) };
    }
    let (read, write) = value.split_once(',')?;
    Some(Jobserver::Fds(number(read)?, number(write)?))
}

impl Tokens {
    /// Opens the jobserver of `flags`, its reading end such that a read never blocks:
    /// none when there is none or it cannot be used that way. The descriptors are
    /// opened anew through /dev/fd, which on Linux gives a description of our own (so
    /// that making it non-blocking does not touch cargo's) and fails on a closed one.
    #[cfg(unix)]
    fn connect(flags: &str) -> Option<Tokens> {
        use std::os::unix::fs::{FileTypeExt, OpenOptionsExt};
        let (read, write) = match jobserver(flags)? {
            Jobserver::Fifo(path) => (path.clone(), path),
            Jobserver::Fds(r, w) if cfg!(target_os = "linux") => {
                (format!("/dev/fd/{r}").into(), format!("/dev/fd/{w}").into())
            }
            Jobserver::Fds(..) => return None,
        };
        let read = fs::OpenOptions::new().read(true).custom_flags(o_nonblock()?).open(read).ok()?;
        let write = fs::OpenOptions::new().write(true).open(write).ok()?;
        for file in [&read, &write] {
            if !file.metadata().ok()?.file_type().is_fifo() {
                return None;
            }
        }
        Some(Tokens { read, write, held: Vec::new() })
    }

    #[cfg(not(unix))]
    fn connect(_: &str) -> Option<Tokens> {
        None
    }

    /// Takes up to `n` tokens that are free now, and says how many it took. (A read
    /// that cannot block is never interrupted by a signal.)
    fn acquire(&mut self, n: usize) -> usize {
        use std::io::Read;
        let mut byte = [0u8];
        while self.held.len() < n && matches!(self.read.read(&mut byte), Ok(1)) {
            self.held.push(byte[0]);
        }
        self.held.len()
    }

    /// Gives tokens back until `keep` are left.
    fn release(&mut self, keep: usize) {
        use std::io::Write;
        while self.held.len() > keep {
            let byte = self.held.pop().unwrap_or(b'+');
            // One byte into a pipe that has room: written whole, and at once.
            let _ = self.write.write(&[byte]);
        }
    }
}

impl Drop for Tokens {
    fn drop(&mut self) {
        self.release(0);
    }
}

/// `O_NONBLOCK`, where its value is known.
fn o_nonblock() -> Option<i32> {
    let arch = ["x86_64", "x86", "aarch64", "arm", "riscv64", "powerpc64", "s390x", "loongarch64"];
    if cfg!(target_os = "linux") && arch.contains(&env::consts::ARCH) {
        Some(0o4000)
    } else if cfg!(any(target_os = "macos", target_os = "freebsd", target_os = "netbsd", target_os = "openbsd")) {
        Some(4)
    } else {
        None
    }
}

/// Splits the sources into `n` groups of about equal cost, each a run of neighbouring
/// files in path order: files of one directory share the most template instantiations,
/// and a unit compiles each of those once. A file joins the group in which the middle
/// of its cost falls. A file's cost is taken as its number of statements (semicolons),
/// which follows the compile time far better than its size does (data tables are cheap
/// to compile), plus two for every error-propagation macro, which expands to a check, a
/// return and the cleanups of everything live at that point, plus a fixed 40 for what
/// any file instantiates from the headers it uses. Puts the sources in that order and
/// gives the group of each.
fn unity_groups(ordered: &mut [PathBuf], n: usize) -> Vec<usize> {
    sort_paths(ordered);
    // Each file's cost, then its group.
    let mut group = Vec::new();
    let mut total = 0;
    for src in ordered.iter() {
        let text = fs::read(src).unwrap_or_default();
        let mut cost = 40;
        for at in 0..text.len() {
            if text[at] == b';' {
                cost += 1;
            } else if text[at] == b'S' && text[at..].starts_with(b"SYNTAX_") {
                cost += 2;
            }
        }
        group.push(cost);
        total += cost;
    }
    let n = n.max(1);
    let mut before = 0;
    for g in &mut group {
        let cost = *g;
        *g = ((2 * before + cost) * n / (2 * total)).min(n - 1);
        before += cost;
    }
    group
}

/// An insertion sort: a handful of paths, and less for the script to compile than the
/// standard sort.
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
fn write_if_changed(path: &Path, text: &str) -> std::io::Result<()> {
    if let Ok(old) = fs::read(path) {
        if old == text.as_bytes() {
            return Ok(());
        }
    }
    fs::write(path, text)
}

// Cargo never runs a build script's tests: tests/build-script/run.sh compiles this file
// with `rustc --test` and runs them.
#[cfg(test)]
mod tests {
    use super::*;

    #[test]
    fn jobserver_flags() {
        let fifo = |p: &str| Some(Jobserver::Fifo(p.into()));
        let cases = [
            ("-j --jobserver-fds=3,4 --jobserver-auth=3,4", Some(Jobserver::Fds(3, 4))),
            ("-j4 --jobserver-auth=fifo:/tmp/GMfifo12", fifo("/tmp/GMfifo12")),
            // The last word wins, as make reads it.
            ("--jobserver-auth=7,8 -j2 --jobserver-auth=fifo:/x", fifo("/x")),
            ("--jobserver-fds=5,6", Some(Jobserver::Fds(5, 6))),
            ("-j4", None),
            ("", None),
            ("--jobserver-auth=-2,-2", None),
            ("--jobserver-auth=3", None),
            ("--jobserver-auth=fifo:", None),
            ("--jobserver-auth=gmake_semaphore_1", None),
        ];
        for (flags, expected) in cases {
            assert_eq!(jobserver(flags), expected, "{flags:?}");
        }
    }

    /// A jobserver of two tokens: taking three gets two, each `release` gives back the
    /// tokens beyond what it keeps, with the bytes taken, and dropping gives back the rest.
    #[cfg(unix)]
    #[test]
    fn tokens_taken_and_given_back() {
        use std::io::{Read, Write};
        use std::os::unix::fs::OpenOptionsExt;
        let dir = env::temp_dir().join(format!("mishap-jobserver-test-{}", std::process::id()));
        let _ = fs::remove_dir_all(&dir);
        fs::create_dir_all(&dir).unwrap();
        let path = dir.join("fifo");
        assert!(Command::new("mkfifo").arg(&path).status().unwrap().success());
        let mut server = fs::OpenOptions::new().read(true).write(true).open(&path).unwrap();
        server.write_all(b"ab").unwrap();

        let flags = format!("-j3 --jobserver-auth=fifo:{}", path.display());
        let mut tokens = Tokens::connect(&flags).expect("the fifo jobserver");
        assert_eq!(tokens.acquire(3), 2);
        tokens.release(1);
        drop(tokens);
        let mut back = fs::OpenOptions::new().read(true).custom_flags(o_nonblock().unwrap()).open(&path).unwrap();
        let mut bytes = [0u8; 4];
        assert_eq!(back.read(&mut bytes).unwrap(), 2);
        assert_eq!(&bytes[..2], b"ba");
        assert!(Tokens::connect(&format!("--jobserver-auth=fifo:{}", dir.join("none").display())).is_none());
        fs::remove_dir_all(&dir).unwrap();
    }
}
