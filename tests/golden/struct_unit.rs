#[error("unit failure")]
pub struct UnitError;
