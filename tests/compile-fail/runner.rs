//! Compile-fail cases of `#[derive(Error)]`, checked through the real compiler.
//!
//! Case format: each `cases/*.rs` is a small program that uses the derived type as an
//! error and calls `to_string()` on it, so that the stub implementations are exercised
//! too. Its header comments name the one error the compiler must report:
//!
//!     //~ ERROR: union as errors are not supported
//!     //~ UNDERLINE: union U {
//!     //~ UNDERLINE:     x: u8,
//!     //~ UNDERLINE: }
//!
//! `ERROR:` is the exact message, one that the derive reports (the unit tests check
//! that it is in the derive's table of messages); `RUSTC ERROR:` instead names an error
//! that rustc itself reports about the generated code. The `UNDERLINE:` lines, joined
//! with newlines, are the exact source text of the primary span (one space after the
//! colon is dropped; any further indentation is part of the text). The case passes when the compiler reports
//! exactly one error, with that message, whose primary span covers exactly that text.
//! Warnings are ignored. A case is compiled as edition 2021 unless a header line
//! `//~ EDITION: 2015` (or another edition) says otherwise.
//!
//! Usage: runner WORKSPACE_ROOT CASES_DIR [FILTER]. Builds `mishap` once with
//! `cargo build --offline` (CARGO_TARGET_DIR as set by the caller), then runs
//! `rustc --error-format=json` on every case whose file name contains FILTER. Both run
//! on the stable compiler as it is, or with MISHAP_COMPILE_FAIL_BOOTSTRAP=1 set, with
//! RUSTC_BOOTSTRAP=1, where the derive writes `provide` methods: every case must fail
//! alike on both.

use std::collections::BTreeMap;
use std::env;
use std::fs;
use std::path::{Path, PathBuf};
use std::process::{exit, Command, Stdio};
use std::sync::atomic::{AtomicUsize, Ordering};
use std::sync::Mutex;
use std::thread;

fn main() {
    let args: Vec<String> = env::args().collect();
    if args.len() < 3 {
        eprintln!("usage: {} WORKSPACE_ROOT CASES_DIR [FILTER]", args[0]);
        exit(2);
    }
    let root = PathBuf::from(&args[1]);
    let cases_dir = PathBuf::from(&args[2]);
    let filter = args.get(3).cloned().unwrap_or_default();

    let (rlib, deps) = build_mishap(&root);
    let mut cases: Vec<PathBuf> = fs::read_dir(&cases_dir)
        .unwrap_or_else(|e| fail(&format!("cannot read {}: {e}", cases_dir.display())))
        .filter_map(|e| e.ok().map(|e| e.path()))
        .filter(|p| p.extension().is_some_and(|x| x == "rs"))
        .filter(|p| p.file_name().is_some_and(|n| n.to_string_lossy().contains(&filter)))
        .collect();
    cases.sort();
    if cases.is_empty() {
        fail("no cases found");
    }

    let scratch = env::temp_dir().join(format!("mishap-compile-fail-{}", std::process::id()));
    let next = AtomicUsize::new(0);
    let results = Mutex::new(BTreeMap::new());
    let jobs = thread::available_parallelism().map(|n| n.get().min(8)).unwrap_or(2);
    thread::scope(|s| {
        for _ in 0..jobs {
            s.spawn(|| loop {
                let i = next.fetch_add(1, Ordering::Relaxed);
                let Some(case) = cases.get(i) else { break };
                let outcome = run_case(case, &rlib, &deps, &scratch.join(i.to_string()));
                results.lock().unwrap().insert(case.clone(), outcome);
            });
        }
    });
    let _ = fs::remove_dir_all(&scratch);

    let results = results.into_inner().unwrap();
    let mut failed = 0;
    for (case, outcome) in &results {
        let name = case.file_name().unwrap_or_default().to_string_lossy();
        match outcome {
            Ok(()) => println!("ok      {name}"),
            Err(why) => {
                failed += 1;
                println!("FAILED  {name}\n{}", indent(why));
            }
        }
    }
    println!("compile-fail: {} passed, {} failed", results.len() - failed, failed);
    exit(if failed == 0 { 0 } else { 1 });
}

fn fail(msg: &str) -> ! {
    eprintln!("compile-fail runner: {msg}");
    exit(2)
}

fn indent(s: &str) -> String {
    s.lines().map(|l| format!("    {l}\n")).collect()
}

/// RUSTC_BOOTSTRAP for cargo and rustc: set where MISHAP_COMPILE_FAIL_BOOTSTRAP=1 asks
/// for it, else removed.
fn bootstrap(cmd: &mut Command) -> &mut Command {
    if env::var("MISHAP_COMPILE_FAIL_BOOTSTRAP").as_deref() == Ok("1") {
        cmd.env("RUSTC_BOOTSTRAP", "1")
    } else {
        cmd.env_remove("RUSTC_BOOTSTRAP")
    }
}

fn rustc() -> String {
    env::var("RUSTC").unwrap_or_else(|_| "rustc".into())
}

/// Builds `mishap` and returns its rlib and the directory of its dependencies.
fn build_mishap(root: &Path) -> (PathBuf, PathBuf) {
    let mut cargo = Command::new(env::var("CARGO").unwrap_or_else(|_| "cargo".into()));
    let output = bootstrap(&mut cargo)
        .args(["build", "--offline", "-p", "mishap", "--message-format=json-render-diagnostics"])
        .current_dir(root)
        .stderr(Stdio::inherit())
        .output()
        .unwrap_or_else(|e| fail(&format!("cannot run cargo: {e}")));
    if !output.status.success() {
        fail("cargo build -p mishap failed");
    }
    for line in String::from_utf8_lossy(&output.stdout).lines() {
        let Some(msg) = json::parse(line) else { continue };
        if msg.get("reason").and_then(json::Value::as_str) != Some("compiler-artifact")
            || msg.get("target").and_then(|t| t.get("name")).and_then(json::Value::as_str)
                != Some("mishap")
        {
            continue;
        }
        let files = msg.get("filenames").and_then(json::Value::as_array).unwrap_or(&[]);
        let files: Vec<&Path> = files.iter().filter_map(json::Value::as_str).map(Path::new).collect();
        if let Some(rlib) = files.iter().find(|f| f.extension().is_some_and(|x| x == "rlib")) {
            // The rlib may be the copy cargo puts next to `deps/`; the derive and the other
            // dependencies stay inside `deps/`.
            let dir = rlib.parent().unwrap_or(Path::new("."));
            let deps = if dir.ends_with("deps") { dir.to_path_buf() } else { dir.join("deps") };
            return (rlib.to_path_buf(), deps);
        }
    }
    fail("cargo reported no rlib for mishap")
}

struct Expectation {
    message: String,
    underline: String,
    edition: String,
}

fn expectation(source: &str) -> Result<Expectation, String> {
    let mut message = None;
    let mut underline: Vec<&str> = Vec::new();
    let mut edition = None;
    for line in source.lines() {
        let Some(rest) = line.trim_start().strip_prefix("//~ ") else { continue };
        let strip = |s: &'static str| rest.strip_prefix(s).map(|r| r.strip_prefix(' ').unwrap_or(r));
        if let Some(m) = strip("ERROR:").or_else(|| strip("RUSTC ERROR:")) {
            if message.replace(m.to_string()).is_some() {
                return Err("more than one `//~ ERROR:` line".into());
            }
        } else if let Some(u) = strip("UNDERLINE:") {
            underline.push(u);
        } else if let Some(e) = strip("EDITION:") {
            if edition.replace(e.to_string()).is_some() {
                return Err("more than one `//~ EDITION:` line".into());
            }
        } else {
            return Err(format!("unknown directive `{line}`"));
        }
    }
    let message = message.ok_or("no `//~ ERROR:` line")?;
    if underline.is_empty() {
        return Err("no `//~ UNDERLINE:` line".into());
    }
    let edition = edition.unwrap_or_else(|| "2021".into());
    Ok(Expectation { message, underline: underline.join("\n"), edition })
}

fn run_case(case: &Path, rlib: &Path, deps: &Path, out_dir: &Path) -> Result<(), String> {
    let source = fs::read_to_string(case).map_err(|e| format!("cannot read the case: {e}"))?;
    let expected = expectation(&source)?;
    fs::create_dir_all(out_dir).map_err(|e| format!("cannot create {}: {e}", out_dir.display()))?;
    let case_path = fs::canonicalize(case).unwrap_or_else(|_| case.to_path_buf());
    let mut rustc = Command::new(rustc());
    let output = bootstrap(&mut rustc)
        .arg(format!("--edition={}", expected.edition))
        .args(["--crate-type=bin", "--emit=metadata", "--error-format=json"])
        .args(["--crate-name", "compile_fail_case"])
        .arg("--extern")
        .arg(format!("mishap={}", rlib.display()))
        .arg("-L")
        .arg(format!("dependency={}", deps.display()))
        .arg("--out-dir")
        .arg(out_dir)
        .arg(&case_path)
        .output()
        .map_err(|e| format!("cannot run rustc: {e}"))?;

    let mut errors = Vec::new();
    let mut rendered = String::new();
    for line in String::from_utf8_lossy(&output.stderr).lines() {
        let Some(d) = json::parse(line) else {
            rendered.push_str(line);
            rendered.push('\n');
            continue;
        };
        let level = d.get("level").and_then(json::Value::as_str).unwrap_or("");
        let message = d.get("message").and_then(json::Value::as_str).unwrap_or("");
        if let Some(r) = d.get("rendered").and_then(json::Value::as_str) {
            if level != "warning" {
                rendered.push_str(r);
            }
        }
        if level.starts_with("error") && !message.starts_with("aborting due to") {
            errors.push(d);
        }
    }
    if errors.len() != 1 {
        return Err(format!("expected exactly one error, got {}:\n{rendered}", errors.len()));
    }
    let error = &errors[0];
    let message = error.get("message").and_then(json::Value::as_str).unwrap_or("");
    if message != expected.message {
        return Err(format!("expected message: {}\n     got message: {message}\n{rendered}", expected.message));
    }
    let spans = error.get("spans").and_then(json::Value::as_array).unwrap_or(&[]);
    let primary = spans
        .iter()
        .find(|s| s.get("is_primary").and_then(json::Value::as_bool) == Some(true))
        .ok_or_else(|| format!("the error has no primary span:\n{rendered}"))?;
    let file = primary.get("file_name").and_then(json::Value::as_str).unwrap_or("");
    if Path::new(file) != case_path {
        return Err(format!("the primary span is in {file}, not in the case:\n{rendered}"));
    }
    let start = primary.get("byte_start").and_then(json::Value::as_f64).unwrap_or(-1.0);
    let end = primary.get("byte_end").and_then(json::Value::as_f64).unwrap_or(-1.0);
    let text = (start >= 0.0 && end >= start)
        .then(|| source.get(start as usize..end as usize))
        .flatten()
        .ok_or_else(|| format!("bad primary span {start}..{end}"))?;
    if text != expected.underline {
        return Err(format!(
            "expected underline:\n{}\n     got underline:\n{}\n{rendered}",
            indent(&expected.underline),
            indent(text)
        ));
    }
    Ok(())
}

/// Just enough JSON for cargo's and rustc's messages.
mod json {
    use std::collections::BTreeMap;

    pub enum Value {
        Null,
        Bool(bool),
        Number(f64),
        String(String),
        Array(Vec<Value>),
        Object(BTreeMap<String, Value>),
    }

    impl Value {
        pub fn get(&self, key: &str) -> Option<&Value> {
            match self {
                Value::Object(m) => m.get(key),
                _ => None,
            }
        }
        pub fn as_str(&self) -> Option<&str> {
            match self {
                Value::String(s) => Some(s),
                _ => None,
            }
        }
        pub fn as_f64(&self) -> Option<f64> {
            match self {
                Value::Number(n) => Some(*n),
                _ => None,
            }
        }
        pub fn as_bool(&self) -> Option<bool> {
            match self {
                Value::Bool(b) => Some(*b),
                _ => None,
            }
        }
        pub fn as_array(&self) -> Option<&[Value]> {
            match self {
                Value::Array(a) => Some(a),
                _ => None,
            }
        }
    }

    pub fn parse(text: &str) -> Option<Value> {
        let mut p = Parser { s: text.as_bytes(), i: 0 };
        let v = p.value()?;
        p.ws();
        (p.i == p.s.len()).then_some(v)
    }

    struct Parser<'a> {
        s: &'a [u8],
        i: usize,
    }

    impl Parser<'_> {
        fn ws(&mut self) {
            while self.s.get(self.i).is_some_and(|c| c.is_ascii_whitespace()) {
                self.i += 1;
            }
        }
        fn eat(&mut self, c: u8) -> bool {
            self.ws();
            if self.s.get(self.i) == Some(&c) {
                self.i += 1;
                true
            } else {
                false
            }
        }
        fn value(&mut self) -> Option<Value> {
            self.ws();
            match *self.s.get(self.i)? {
                b'{' => {
                    self.i += 1;
                    let mut m = BTreeMap::new();
                    if self.eat(b'}') {
                        return Some(Value::Object(m));
                    }
                    loop {
                        self.ws();
                        let k = self.string()?;
                        if !self.eat(b':') {
                            return None;
                        }
                        m.insert(k, self.value()?);
                        if self.eat(b'}') {
                            return Some(Value::Object(m));
                        }
                        if !self.eat(b',') {
                            return None;
                        }
                    }
                }
                b'[' => {
                    self.i += 1;
                    let mut a = Vec::new();
                    if self.eat(b']') {
                        return Some(Value::Array(a));
                    }
                    loop {
                        a.push(self.value()?);
                        if self.eat(b']') {
                            return Some(Value::Array(a));
                        }
                        if !self.eat(b',') {
                            return None;
                        }
                    }
                }
                b'"' => self.string().map(Value::String),
                b't' => self.word("true", Value::Bool(true)),
                b'f' => self.word("false", Value::Bool(false)),
                b'n' => self.word("null", Value::Null),
                _ => {
                    let start = self.i;
                    while self.s.get(self.i).is_some_and(|c| b"+-.eE0123456789".contains(c)) {
                        self.i += 1;
                    }
                    std::str::from_utf8(&self.s[start..self.i]).ok()?.parse().ok().map(Value::Number)
                }
            }
        }
        fn word(&mut self, w: &str, v: Value) -> Option<Value> {
            if self.s[self.i..].starts_with(w.as_bytes()) {
                self.i += w.len();
                Some(v)
            } else {
                None
            }
        }
        fn string(&mut self) -> Option<String> {
            if self.s.get(self.i) != Some(&b'"') {
                return None;
            }
            self.i += 1;
            let mut out = Vec::new();
            loop {
                let c = *self.s.get(self.i)?;
                self.i += 1;
                match c {
                    b'"' => return String::from_utf8(out).ok(),
                    b'\\' => {
                        let e = *self.s.get(self.i)?;
                        self.i += 1;
                        match e {
                            b'n' => out.push(b'\n'),
                            b't' => out.push(b'\t'),
                            b'r' => out.push(b'\r'),
                            b'b' => out.push(8),
                            b'f' => out.push(12),
                            b'u' => {
                                let mut cp = self.hex4()?;
                                if (0xd800..0xdc00).contains(&cp) {
                                    if self.s.get(self.i..self.i + 2) != Some(b"\\u") {
                                        return None;
                                    }
                                    self.i += 2;
                                    let lo = self.hex4()?;
                                    cp = 0x10000 + ((cp - 0xd800) << 10) + (lo.checked_sub(0xdc00)?);
                                }
                                let ch = char::from_u32(cp)?;
                                out.extend_from_slice(ch.encode_utf8(&mut [0; 4]).as_bytes());
                            }
                            other => out.push(other),
                        }
                    }
                    _ => out.push(c),
                }
            }
        }
        fn hex4(&mut self) -> Option<u32> {
            let h = std::str::from_utf8(self.s.get(self.i..self.i + 4)?).ok()?;
            self.i += 4;
            u32::from_str_radix(h, 16).ok()
        }
    }
}
