#[error("buffer of {N} bytes overflowed by {extra}")]
pub struct Overflow<const N: usize> {
    extra: usize,
    data: [u8; N],
}
