#[error(transparent)]
pub struct Transparent<E>(E);
