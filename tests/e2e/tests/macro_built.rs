//! Error types that `macro_rules!` macros build from pieces of different macro contexts:
//! a field type passed as `$t:ty`, which arrives in an invisible group and must still
//! get its bounds; and messages and fields written on the two sides of a macro call,
//! whose names must meet in the generated `fmt` whichever side each came from.

use mishap::Error;
use std::fmt::{self, Display};

// ---------------------------------------------------------------- bounds

/// A type built from a type parameter passed as `$t:ty` and wrapped by the macro body.
macro_rules! generic_struct {
    ($name:ident<$p:ident>($t:ty) $msg:literal) => {
        #[derive(Error, Debug)]
        #[error($msg)]
        pub struct $name<$p>(pub $t);
    };
}
generic_struct!(Shown<T>(T) "{0}");

macro_rules! generic_wrappers {
    ($t:ty) => {
        #[derive(Error, Debug)]
        #[error("wrapped {0:?}")]
        pub struct InVec<T>(pub Vec<$t>);

        #[derive(Error, Debug)]
        #[error("caused")]
        pub struct Caused<T>(#[source] pub $t);

        #[derive(Error, Debug)]
        #[error(transparent)]
        pub struct Through<T>(pub $t);

        #[derive(Error, Debug)]
        pub enum Either<T> {
            #[error("left {0}")]
            Left($t),
            #[error("right {0:x}")]
            Right($t),
        }
    };
}
// One macro call, so every `$t` stands for the parameter of the type it is used in.
generic_wrappers!(T);

/// Only displayable for a parameter that is: the bound is inferred, not blanket.
#[derive(Debug)]
pub struct Leaf(u8);

impl Display for Leaf {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        write!(f, "leaf {}", self.0)
    }
}

impl std::error::Error for Leaf {}

fn shown<T: Display>(value: T) -> String {
    value.to_string()
}

fn source_of(error: &dyn std::error::Error) -> Option<String> {
    error.source().map(|s| s.to_string())
}

#[test]
fn fields_typed_by_a_fragment_get_their_bounds() {
    assert_eq!(shown(Shown(Leaf(1))), "leaf 1");
    assert_eq!(shown(Shown(7u8)), "7");
    assert_eq!(shown(InVec(vec![1, 2])), "wrapped [1, 2]");
    assert_eq!(shown(Either::<u8>::Left(3)), "left 3");
    assert_eq!(shown(Either::<u8>::Right(255)), "right ff");
    let caused = Caused(Leaf(2));
    assert_eq!(source_of(&caused).as_deref(), Some("leaf 2"));
    // Transparent: the wrapped error's message and its source (none here).
    let through = Through(Leaf(3));
    assert_eq!(through.to_string(), "leaf 3");
    assert_eq!(source_of(&through), None);
}

// ---------------------------------------------------------------- names

/// The message in the macro body, its arguments (`.0`, `.code`) from the caller.
macro_rules! args_from_caller {
    ($name:ident($($args:tt)*)) => {
        #[derive(Error, Debug)]
        #[error("value {}", $($args)*)]
        pub struct $name(pub u8, pub u8);
    };
    ($name:ident { $($args:tt)* }) => {
        #[derive(Error, Debug)]
        #[error("code {} of {}", $($args)*)]
        pub struct $name {
            code: u16,
            of: &'static str,
        }
    };
}
args_from_caller!(Positional(.1));
args_from_caller!(Named { .code, .of });
args_from_caller!(Spelled { code, self.of });

/// The message from the caller as `$msg:literal`, the fields in the macro body: a named
/// placeholder, a width captured by the formatting macro (`w$`), and a non-ASCII name,
/// which the formatting macro captures too.
macro_rules! message_from_caller {
    ($msg:literal) => {
        #[derive(Error, Debug)]
        #[error($msg)]
        pub struct Coded {
            code: u16,
            w: usize,
            größe: u8,
        }

        #[derive(Error, Debug)]
        pub enum Tagged {
            #[error($msg)]
            Coded { code: u16, w: usize, größe: u8 },
        }
    };
}
message_from_caller!("code {code} [{code:>w$}] {größe}");

/// The message in the macro body, the field's name from the caller.
macro_rules! field_from_caller {
    ($field:ident) => {
        #[derive(Error, Debug)]
        #[error("got {value}")]
        pub struct Fixed {
            $field: u8,
        }

        #[derive(Error, Debug)]
        pub enum FixedEnum {
            #[error("got {value:?} and {}", .value)]
            Only { $field: u8 },
        }
    };
}
field_from_caller!(value);

/// The whole item from the caller, the derive from the macro: fields named directly in
/// the arguments, in a nested formatting macro and through `self` meet their bindings.
macro_rules! derived {
    ($($item:tt)*) => {
        #[derive(Error, Debug)]
        $($item)*
    };
}
derived! {
    #[error("{} {} {}", größe, format!("<{code}>"), self.code)]
    pub struct Direct {
        größe: u8,
        code: u8,
    }
}

#[test]
fn messages_and_fields_from_different_macro_contexts_meet() {
    let cases: Vec<(Box<dyn std::error::Error>, &str)> = vec![
        (Box::new(Positional(1, 2)), "value 2"),
        (Box::new(Named { code: 7, of: "seven" }), "code 7 of seven"),
        (Box::new(Spelled { code: 8, of: "eight" }), "code 8 of eight"),
        (Box::new(Coded { code: 5, w: 3, größe: 9 }), "code 5 [  5] 9"),
        (Box::new(Tagged::Coded { code: 6, w: 2, größe: 1 }), "code 6 [ 6] 1"),
        (Box::new(Fixed { value: 4 }), "got 4"),
        (Box::new(FixedEnum::Only { value: 4 }), "got 4 and 4"),
        (Box::new(Direct { größe: 2, code: 3 }), "2 <3> 3"),
    ];
    for (error, message) in cases {
        assert_eq!(error.to_string(), message);
    }
}
