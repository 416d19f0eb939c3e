#[error(transparent)]
pub struct Opaque(Box<dyn std::error::Error + Send + Sync + 'static>);
