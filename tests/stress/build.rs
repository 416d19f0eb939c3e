//! Writes the generated error types: for each index a struct with a source, an enum
//! with `#[from]`, field and transparent variants, and a generic tuple struct; then
//! `check_all`, which builds every one of them and compares what it prints and chains
//! with what its definition says. Also two types nested exactly to the derive's cap.

use std::env;
use std::fmt::Write as _;
use std::fs;
use std::path::PathBuf;

const COUNT: usize = 120;
// The derive accepts groups nested 1,024 deep; `#[` and `error(` take two levels.
const CAP: usize = 1024;

fn main() {
    println!("cargo:rerun-if-changed=build.rs");
    let mut out = String::new();
    for i in 0..COUNT {
        let _ = write!(
            out,
            r#"
#[derive(Error, Debug)]
#[error("s{i} code {{code}}")]
pub struct S{i} {{ code: u32, #[source] cause: std::io::Error }}

#[derive(Error, Debug)]
pub enum E{i} {{
    #[error("io {{0}}")]
    Io(#[from] std::io::Error),
    #[error("v{i} {{a}} {{b:?}}")]
    V {{ a: u8, b: String }},
    #[error(transparent)]
    T(#[from] S{i}),
}}

#[derive(Error, Debug)]
#[error("g{i} {{0:?}}")]
pub struct G{i}<T: std::fmt::Debug>(pub T);

fn check_{i}(failures: &mut Vec<String>) {{
    use std::error::Error as _;
    let mut expect = |what: &str, got: String, want: String| {{
        if got != want {{
            failures.push(format!("{i} {{what}}: {{got:?}} instead of {{want:?}}"));
        }}
    }};
    let s = S{i} {{ code: {i}, cause: std::io::Error::other("c{i}") }};
    expect("struct", s.to_string(), "s{i} code {i}".to_string());
    expect("struct source", s.source().map(|e| e.to_string()).unwrap_or_default(), "c{i}".to_string());
    let t: E{i} = s.into();
    expect("transparent", t.to_string(), "s{i} code {i}".to_string());
    expect("transparent source", t.source().map(|e| e.to_string()).unwrap_or_default(), "c{i}".to_string());
    let io: E{i} = std::io::Error::other("x{i}").into();
    expect("from", io.to_string(), "io x{i}".to_string());
    expect("from source", io.source().map(|e| e.to_string()).unwrap_or_default(), "x{i}".to_string());
    let v = E{i}::V {{ a: {a}, b: "b".to_string() }};
    expect("variant", v.to_string(), "v{i} {a} \"b\"".to_string());
    expect("variant source", format!("{{:?}}", v.source().is_some()), "false".to_string());
    expect("generic", G{i}(({i}, "g")).to_string(), "g{i} ({i}, \"g\")".to_string());
}}
"#,
            a = i % 256
        );
    }
    out.push_str("\n/// The names of the checks that failed, with what was printed instead.\npub fn check_all() -> Vec<String> {\n    let mut failures = Vec::new();\n");
    for i in 0..COUNT {
        let _ = writeln!(out, "    check_{i}(&mut failures);");
    }
    out.push_str("    failures\n}\n");

    let depth = CAP - 2;
    let _ = write!(
        out,
        "\n#[derive(Error, Debug)]\n#[error(\"deep {{}}\", {open}1{close})]\npub struct DeepMessage;\n",
        open = "(".repeat(depth),
        close = ")".repeat(depth)
    );
    let depth = CAP - 1; // the struct's braces take one level
    let _ = write!(
        out,
        "\n#[derive(Error, Debug)]\n#[error(\"field {{f}}\")]\npub struct DeepField {{ pub f: {open}u8{close} }}\n",
        open = "(".repeat(depth),
        close = ")".repeat(depth)
    );
    let path = PathBuf::from(env::var_os("OUT_DIR").expect("OUT_DIR")).join("types.rs");
    fs::write(path, out).expect("generated types");
}
