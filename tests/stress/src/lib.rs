//! Generated error types (see build.rs) and the check of their behaviour.
#![allow(unused_parens, dead_code)]

use mishap::Error;

include!(concat!(env!("OUT_DIR"), "/types.rs"));
