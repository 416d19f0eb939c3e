//! The errors of a small command-line tool that prints the first lines of a file:
//!
//!     cargo run --offline -p mishap --example cli -- 3 Cargo.toml
//!
//! One enum holds everything the tool can fail with. `#[from]` turns the standard
//! library's errors into it, so every fallible step is a plain `?`, and `main` prints
//! the error with the chain of its causes. Without arguments the tool runs itself on a
//! few command lines, one per kind of failure.

use mishap::Error;
use std::io::{self, Write};
use std::num::ParseIntError;
use std::path::PathBuf;
use std::process::ExitCode;

#[derive(Error, Debug)]
pub enum CliError {
    /// A message that names a field.
    #[error("usage: {program} LINES FILE")]
    Usage { program: String },
    /// `?` on `str::parse::<usize>()` lands here; the parse error is the source.
    #[error("the line count is not a number")]
    Count(#[from] ParseIntError),
    /// Keeps the path next to the I/O error; built by hand with `map_err`.
    #[error("cannot read {path}")]
    Read {
        path: PathBuf,
        #[source]
        cause: io::Error,
    },
    /// Writing to standard output failed: shown exactly as the I/O error itself.
    #[error(transparent)]
    Output(#[from] io::Error),
}

fn run(args: &[String]) -> Result<(), CliError> {
    let [_, lines, file] = args else {
        let program = args.first().cloned().unwrap_or_else(|| "cli".into());
        return Err(CliError::Usage { program });
    };
    let count: usize = lines.parse()?;
    let path = PathBuf::from(file);
    let text = std::fs::read_to_string(&path).map_err(|cause| CliError::Read { path, cause })?;
    let mut out = io::stdout().lock();
    for line in text.lines().take(count) {
        writeln!(out, "{line}")?;
    }
    Ok(())
}

/// Prints `error: ...` and one `caused by: ...` line per source.
fn report(error: &CliError) {
    eprintln!("error: {error}");
    let mut source = std::error::Error::source(error);
    while let Some(cause) = source {
        eprintln!("  caused by: {cause}");
        source = cause.source();
    }
}

fn main() -> ExitCode {
    let args: Vec<String> = std::env::args().collect();
    if args.len() > 1 {
        return match run(&args) {
            Ok(()) => ExitCode::SUCCESS,
            Err(error) => {
                report(&error);
                ExitCode::FAILURE
            }
        };
    }
    let demo = [
        vec!["cli", "3"],
        vec!["cli", "three", "Cargo.toml"],
        vec!["cli", "3", "/nonexistent/mishap/input.txt"],
    ];
    for line in demo {
        let args: Vec<String> = line.iter().map(|s| s.to_string()).collect();
        println!("$ {}", line.join(" "));
        match run(&args) {
            Ok(()) => println!("(no error)"),
            Err(error) => report(&error),
        }
    }
    ExitCode::SUCCESS
}
