//~ ERROR: #[from] is only supported on the source field, not any other field
//~ UNDERLINE: #[from]
use mishap::Error;
use std::fmt::Debug;

// The stubs that follow the error keep the item's generics (without their defaults)
// and its where clause.
#[derive(Error, Debug)]
#[error("{context}")]
struct Context<'a, T = u8, const N: usize = 2>
where
    T: Debug + 'a,
{
    context: &'a str,
    #[source]
    cause: std::io::Error,
    #[from]
    extra: [T; N],
}

fn report<T: Debug, const N: usize>(e: Context<'_, T, N>) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn report_defaults(e: Context<'_>) -> String {
    report(e)
}

fn main() {}
