#[error("request failed")]
pub struct RequestError {
    status: u16,
    pub source: io::Error,
}
