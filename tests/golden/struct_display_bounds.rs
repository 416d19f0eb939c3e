#[error("{0:?} and {1}")]
pub struct Pair<T>(T, String);
