#[error("failed to read the file")]
pub struct ReadError {
    path: String,
    #[source]
    cause: io::Error,
}
