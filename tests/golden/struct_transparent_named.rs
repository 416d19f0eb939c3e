#[error(transparent)]
pub struct Opaque {
    inner: Box<dyn std::error::Error + Send + Sync>,
}
