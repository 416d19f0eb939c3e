//~ RUSTC ERROR: `Meta` doesn't implement `std::fmt::Display`
//~ UNDERLINE: "bad entry {meta} at {line}"
use mishap::Error;

// A field shown with `{}` whose type has no `Display`: reported in those terms, at
// the message, rather than as a support method that does not apply.
#[derive(Debug)]
struct Meta;

#[derive(Error, Debug)]
#[error("bad entry {meta} at {line}")]
struct EntryError {
    meta: Meta,
    line: u32,
}

fn report(e: EntryError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
