// Items the derive rejects: each prints as the fallback, with its diagnostic.
use mishap::Error;

#[derive(Debug, Error)]
pub struct Generic<T>
where
    T: Clone,
{
    #[error("a field may not carry a message")]
    value: T,
}

#[derive(Error)]
pub union Both {
    a: u32,
    b: f32,
}
