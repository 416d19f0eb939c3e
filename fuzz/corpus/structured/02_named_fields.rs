#[error("failed to read {path}")]
pub struct ReadError {
    path: String,
    #[source]
    cause: std::io::Error,
}
