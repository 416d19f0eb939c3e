#[error("something went wrong")]
pub struct Failure;
