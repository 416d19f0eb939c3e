#[error("first letter must be lowercase but was {:?}", first_char(.0))]
pub struct WrongCase(pub String);
