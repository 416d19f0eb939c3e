#[error(transparent)]
pub enum Wrapped {
    Io(std::io::Error),
    #[error("parse failed at {line}")]
    Parse { line: usize },
}
