//! A first look at mishap: run with
//!
//!     cargo run --offline -p mishap --example quickstart

use mishap::Error;
use std::path::PathBuf;

/// A struct error: the message names a field, and the underlying I/O error is its source.
#[derive(Error, Debug)]
#[error("could not read the configuration file {path}")]
pub struct ConfigError {
    path: PathBuf,
    #[source]
    cause: std::io::Error,
}

/// An enum error: one message per variant; `#[from]` makes `?` convert.
#[derive(Error, Debug)]
pub enum AppError {
    #[error("port {0} is out of range (1 to 65535)")]
    InvalidPort(u32),
    #[error("missing setting `{name}`")]
    MissingSetting { name: String },
    #[error("startup failed")]
    Config(#[from] ConfigError),
}

fn read_config(path: &str) -> Result<String, ConfigError> {
    std::fs::read_to_string(path).map_err(|cause| ConfigError { path: path.into(), cause })
}

fn start(config: &str) -> Result<u16, AppError> {
    let text = read_config(config)?; // ConfigError -> AppError through From
    let port: u32 = text.trim().parse().map_err(|_| AppError::MissingSetting { name: "port".into() })?;
    u16::try_from(port).map_err(|_| AppError::InvalidPort(port))
}

/// Prints an error and the chain of its sources.
fn report(error: &dyn std::error::Error) {
    println!("error: {error}");
    let mut source = error.source();
    while let Some(cause) = source {
        println!("  caused by: {cause}");
        source = cause.source();
    }
}

fn main() {
    report(&AppError::InvalidPort(70000));
    report(&AppError::MissingSetting { name: "host".into() });
    match start("/nonexistent/mishap/app.conf") {
        Ok(port) => println!("listening on {port}"),
        Err(error) => report(&error),
    }
}
