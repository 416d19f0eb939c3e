//! Message templates compiled by the real compiler and printed: field shorthand by
//! name and position, format specs, raw names, escaped braces, member shorthand in
//! extra arguments, explicit `name = value` arguments, and the bounds that generic
//! fields get from the traits their placeholders use.

use mishap::Error;
use std::fmt::{self, Debug, Display};
use std::marker::PhantomData;
use std::path::PathBuf;

const LIMIT: u32 = 64;

#[derive(Error, Debug)]
#[error("cannot read {path}")]
struct ReadFailed {
    path: PathBuf,
}

#[derive(Error, Debug)]
#[error("byte {0} is {0:?} at {1:#x}, {{escaped}} and }}")]
struct Byte(char, u32);

#[derive(Error, Debug)]
#[error("{x:#x} {x:#o} {x:b} {x:X} {x:08b} {big:e} {big:E}")]
struct Radix {
    x: u32,
    big: f64,
}

#[derive(Error, Debug)]
#[error("[{name:>6}] [{name:<6}] [{name:^7}] [{ratio:.2}] [{ratio:8.3}] [{count:+05}] [{count:<w$}]", w = 4)]
struct Widths {
    name: &'static str,
    ratio: f64,
    count: i32,
}

#[derive(Error, Debug)]
#[error("kind {r#type}, debug {r#type:?}, {r#loop:>3}")]
struct Keywords {
    r#type: &'static str,
    r#loop: u8,
}

// A keyword names the raw field: `{type}` is the field `r#type`, and it is a field (so
// its parameter is bounded by the trait the placeholder uses).
#[derive(Error, Debug)]
#[error("remote error ({type}), {match:?}, {r#type}")]
struct Remote<T> {
    r#type: T,
    r#match: u8,
}

#[derive(Error, Debug)]
#[error("{first} then {}, {} and {:?}", .second, .pair.0, .pair.1)]
struct Members {
    first: u8,
    second: String,
    pair: (i8, &'static str),
}

#[derive(Error, Debug)]
#[error("{} / {} / {:?}", .1, .0.0, .0.1)]
struct Nested((u16, Option<u8>), u8);

#[derive(Error, Debug)]
#[error("{code}: {msg} (max {LIMIT}, {doubled}, {x})", code = self.code(), doubled = .x * 2)]
struct Explicit {
    msg: String,
    x: i32,
}

impl Explicit {
    fn code(&self) -> &'static str {
        "E42"
    }
}

// An explicit argument named like a field wins over the field.
#[derive(Error, Debug)]
#[error("{x} and {y}", x = "shadowed",)]
struct Shadowed {
    x: u8,
    y: u8,
}

// Positional placeholders take the arguments; numbered ones name fields.
#[derive(Error, Debug)]
#[error("{} and {1}, {:.p$}", .0, .2, p = 1)]
struct Mixed(&'static str, &'static str, f64);

// A placeholder that does not begin with an ASCII letter stays as written and
// captures the binding of the field directly.
#[derive(Error, Debug)]
#[error("größe {größe}")]
struct NonAscii {
    größe: u8,
}

// An enum-level template reaches every variant, expanded against its own fields.
#[derive(Error, Debug)]
#[error("code {0:>3}")]
enum Coded {
    Small(u8),
    Large(u64),
}

#[derive(Error, Debug)]
enum Op {
    #[error("{{}} is literal, {0} is not")]
    Braces(u8),
    #[error("at {line}:{col:02}")]
    At { line: u32, col: u32 },
    #[error("{0:?} via {1}, {}", .1.len())]
    Pair(Option<u8>, String),
    #[error("plain text")]
    Plain,
}

#[test]
fn templates_print_exactly() {
    let cases: Vec<(Box<dyn std::error::Error>, &str)> = vec![
        (Box::new(ReadFailed { path: PathBuf::from("/etc/app.toml") }), "cannot read /etc/app.toml"),
        (Box::new(Byte('a', 255)), "byte a is 'a' at 0xff, {escaped} and }"),
        (Box::new(Radix { x: 10, big: 1500.0 }), "0xa 0o12 1010 A 00001010 1.5e3 1.5E3"),
        (
            Box::new(Widths { name: "ab", ratio: 0.5, count: 7 }),
            "[    ab] [ab    ] [  ab   ] [0.50] [   0.500] [+0007] [7   ]",
        ),
        (Box::new(Keywords { r#type: "fn", r#loop: 5 }), "kind fn, debug \"fn\",   5"),
        (Box::new(Remote { r#type: "timeout", r#match: 2 }), "remote error (timeout), 2, timeout"),
        (
            Box::new(Members { first: 1, second: "two".into(), pair: (-3, "four") }),
            "1 then two, -3 and \"four\"",
        ),
        (Box::new(Nested((300, Some(1)), 9)), "9 / 300 / Some(1)"),
        (Box::new(Explicit { msg: "bad".into(), x: 21 }), "E42: bad (max 64, 42, 21)"),
        (Box::new(Shadowed { x: 1, y: 2 }), "shadowed and 2"),
        (Box::new(Op::Braces(3)), "{} is literal, 3 is not"),
        (Box::new(Op::At { line: 12, col: 7 }), "at 12:07"),
        (Box::new(Op::Pair(None, "abc".into())), "None via abc, 3"),
        (Box::new(Op::Plain), "plain text"),
        (Box::new(Mixed("a", "b", 2.25)), "a and b, 2.2"),
        (Box::new(NonAscii { größe: 4 }), "größe 4"),
        (Box::new(Coded::Small(7)), "code   7"),
        (Box::new(Coded::Large(1234)), "code 1234"),
    ];
    for (error, message) in cases {
        assert_eq!(error.to_string(), message);
    }
}

#[test]
fn pointer_spec_formats_the_field_address() {
    #[derive(Error, Debug)]
    #[error("{0:p}")]
    struct At(&'static u8);

    static BYTE: u8 = 1;
    let at = At(&BYTE);
    assert_eq!(at.to_string(), format!("{:p}", &at.0));
}

// ---------------------------------------------------------------- generic bounds

/// Debug but not Display.
#[derive(Debug)]
struct OnlyDebug;

/// Display but not Debug.
struct OnlyDisplay;

impl Display for OnlyDisplay {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("shown")
    }
}

#[derive(Error, Debug)]
#[error("debug {0:?}")]
struct DebugField<T>(T);

#[derive(Error)]
#[error("display {0}, hex {1:x}")]
struct DisplayField<T, U>(T, U);

impl<T, U> Debug for DisplayField<T, U> {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("DisplayField")
    }
}

#[derive(Error, Debug)]
enum Generic<T> {
    #[error("variant {0:?}")]
    Shown(T),
    #[error("nothing")]
    Empty,
}

/// Answers whether `T: Display` for a concrete `T`, by autoref: called on a
/// `&Probe<T>`, the method of the impl on `Probe<T>` (which needs `T: Display`) is
/// found before the one on `&Probe<T>`, which always applies.
struct Probe<T>(PhantomData<T>);

trait ViaDisplay {
    fn is_display(&self) -> bool {
        true
    }
}
impl<T: Display> ViaDisplay for Probe<T> {}

trait Fallback {
    fn is_display(&self) -> bool {
        false
    }
}
impl<T> Fallback for &Probe<T> {}

macro_rules! is_display {
    ($ty:ty) => {
        (&Probe::<$ty>(PhantomData)).is_display()
    };
}

#[test]
fn debug_placeholder_bounds_the_parameter_by_debug_only() {
    assert_eq!(DebugField(OnlyDebug).to_string(), "debug OnlyDebug");
    assert_eq!(Generic::Shown(OnlyDebug).to_string(), "variant OnlyDebug");
    assert_eq!(Generic::<OnlyDebug>::Empty.to_string(), "nothing");
    assert!(is_display!(DebugField<OnlyDebug>));
    assert!(!is_display!(DebugField<OnlyDisplay>));
    assert!(is_display!(Generic<OnlyDebug>));
    assert!(!is_display!(Generic<OnlyDisplay>));
}

#[test]
fn display_and_hex_placeholders_bound_their_parameters() {
    assert_eq!(DisplayField(OnlyDisplay, 255u8).to_string(), "display shown, hex ff");
    assert!(is_display!(DisplayField<OnlyDisplay, u8>));
    assert!(!is_display!(DisplayField<OnlyDebug, u8>));
    assert!(!is_display!(DisplayField<OnlyDisplay, f32>));
}
