// Items the derive rejects: each prints as the fallback, with its diagnostic.
use mishap::Error;

// A union's fields share their storage, so the derive cannot know which one holds
// what; it is rejected as a whole, which the diagnostic underlines over several lines
// (with line numbers of different widths).
#[derive(Error)]
pub union Both {
    a: u32,
    b: f32,
}

#[derive(Debug, Error)]
pub struct Generic<T>
where
    T: Clone,
{
    #[error("a field may not carry a message")]
    value: T,
}

// The variant without a message starts in the middle of a line.
#[derive(Debug, Error)]
pub enum Partial { #[error("first")] First, Second {
    code: i32,
} }
