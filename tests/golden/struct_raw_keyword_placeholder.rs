#[error("remote error ({type}), {match:?}, {r#type}")]
pub struct Remote<T> {
    r#type: T,
    r#match: u8,
}
