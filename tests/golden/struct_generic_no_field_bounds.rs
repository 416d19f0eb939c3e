#[error("tagged")]
pub struct Tagged<T> {
    tag: PhantomData<T>,
}
