pub enum GenericEnum<T, E>
where
    T: Clone,
{
    #[error("first")]
    A(#[source] Option<T>),
    #[error(transparent)]
    B(E),
    #[error("third")]
    C { value: Vec<T> },
}
