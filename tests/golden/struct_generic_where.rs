#[error("generic failure")]
pub struct GenericError<'a, T: Debug, U = String>
where
    U: Clone,
{
    name: &'a str,
    #[source]
    cause: Option<T>,
    extra: U,
}
