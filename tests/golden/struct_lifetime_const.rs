#[error("borrowed")]
pub struct Borrowed<'a, const N: usize> {
    name: &'a str,
    data: [u8; N],
}
