#[error("code {0:#x} ({0})")]
pub enum Code<'a> {
    A(u32),
    B(u32, &'a str),
    #[error("custom: {1}")]
    C(u32, String),
}
