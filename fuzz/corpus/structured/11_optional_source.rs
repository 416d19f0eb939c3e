#[error("maybe caused by something")]
pub struct Maybe<E> {
    #[source]
    source: Option<E>,
    code: u32,
}
