//~ ERROR: expected unsuffixed integer
//~ UNDERLINE: 1usize
use mishap::Error;

#[derive(Error, Debug)]
#[error("{} of {}", .0, .1usize)]
struct Limit(u32, u32);

fn report(e: Limit) -> String {
    let _: &dyn std::error::Error = &e;
    e.to_string()
}

fn main() {}
