/// Errors of the config parser.
#[derive(Debug)]
pub(crate) enum ConfigError<'a, T: 'a + ?Sized> {
    /// Missing key.
    #[error("missing key {key}")]
    Missing { key: &'a T },
    #[error("duplicate key at line {line}, first at {first}", first = .line - 1)]
    Duplicate { line: usize },
    #[error("no source")]
    Empty(),
}
