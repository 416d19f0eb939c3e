//~ RUSTC ERROR: `Meta` doesn't implement `Debug`
//~ UNDERLINE: "bad entry {0:?}"
use mishap::Error;
use std::fmt;

struct Meta;

#[derive(Error)]
enum EntryError {
    #[error("bad entry {0:?}")]
    Bad(Meta),
}

impl fmt::Debug for EntryError {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("EntryError")
    }
}

fn report(e: EntryError) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
