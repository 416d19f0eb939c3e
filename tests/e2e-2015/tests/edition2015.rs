extern crate mishap_e2e;
extern crate mishap_e2e_2015;

use mishap_e2e::chain;
use mishap_e2e_2015::{Leaf, Names, Variants, Wrapped};
use std::io;

fn io_error(what: &str) -> io::Error {
    io::Error::new(io::ErrorKind::Other, what.to_string())
}

#[test]
fn fields_named_by_later_keywords() {
    let e = Names { try: 3, async: "a", await: true, dyn: io_error("disk") };
    assert_eq!(chain(&e), vec!["try 3, async \"a\", await true, dyn Other", "disk"]);
}

#[test]
fn variants_named_by_later_keywords() {
    assert_eq!(chain(&Variants::try(7)), vec!["try 7"]);
    assert_eq!(chain(&Variants::async { async: "x".to_string() }), vec!["async x"]);
    let from: Variants = io_error("gone").into();
    assert_eq!(chain(&from), vec!["gone"]);
    let boxed = Variants::await(Box::new(io_error("inner")));
    assert_eq!(chain(&boxed), vec!["boxed: inner", "inner"]);
}

#[test]
fn type_parameter_named_try() {
    assert_eq!(Wrapped(Leaf).to_string(), "wrapped leaf");
    assert_eq!(Wrapped(5u8).to_string(), "wrapped 5");
}
