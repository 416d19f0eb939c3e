// Derives the tool must handle with care: under cfg_attr, in the body of a macro, and
// on a field named `source`, which the expansion binds by name.
use mishap::Error;

/// An error type with the std feature only.
#[derive(Debug)]
#[cfg_attr(feature = "std", derive(Error))]
#[cfg_attr(feature = "std", error("gated {0}"))]
pub struct Gated(pub u8);

#[cfg_attr(feature = "std", derive(Debug, Error), error("both {code}"))]
pub struct Both {
    pub code: u8,
}

#[derive(Debug)]
#[cfg_attr(all(), cfg_attr(feature = "std", derive(Error)))]
pub enum Nested {
    #[cfg_attr(feature = "std", error("wrapped"))]
    Wrapped(#[cfg_attr(feature = "std", from)] Gated),
}

#[derive(Debug, Error)]
pub enum Parse {
    #[error("not a number")]
    Number {
        #[from]
        source: std::num::ParseIntError,
    },
}

macro_rules! error_type {
    ($name:ident, $message:literal) => {
        #[derive(Debug, Error)]
        #[error($message)]
        pub struct $name;
    };
}

error_type!(Made, "made by a macro");

#[cfg(test)]
mod tests {
    use super::*;
    use std::error::Error as _;

    #[test]
    fn expanded_code_behaves_like_the_derive() {
        let parse = Parse::from("x".parse::<u8>().unwrap_err());
        assert_eq!(parse.to_string(), "not a number");
        assert!(parse.source().is_some());
        assert_eq!(Made.to_string(), "made by a macro");
    }

    #[cfg(feature = "std")]
    #[test]
    fn derives_under_cfg_attr_hold_with_their_cfg() {
        assert_eq!(Gated(3).to_string(), "gated 3");
        assert_eq!(Both { code: 4 }.to_string(), "both 4");
        let nested = Nested::from(Gated(5));
        assert_eq!(nested.to_string(), "wrapped");
        assert_eq!(nested.source().unwrap().to_string(), "gated 5");
    }
}
