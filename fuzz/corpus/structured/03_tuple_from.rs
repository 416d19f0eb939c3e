#[error("io error: {0}")]
pub struct IoError(#[from] std::io::Error);
