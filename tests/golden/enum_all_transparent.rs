#[error(transparent)]
pub enum Forward {
    Io(io::Error),
    Fmt { inner: fmt::Error },
}
