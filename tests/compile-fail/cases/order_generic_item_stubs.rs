//~ ERROR: #[from] is only supported on the source field, not any other field
//~ UNDERLINE: #[from]
use mishap::Error;
use std::fmt::Debug;

// The stubs that follow the error keep the item's generics and where clause.
#[derive(Error, Debug)]
#[error("{context}")]
struct Context<'a, T, const N: usize>
where
    T: Debug + 'a,
{
    context: &'a str,
    #[source]
    cause: std::io::Error,
    #[from]
    extra: [T; N],
}

fn report<T: Debug>(e: Context<'_, T, 2>) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
