//! Error types of an edition 2015 crate: fields, variants and parameters named by the
//! keywords of later editions, bare trait objects, and the derive reached through
//! `#[macro_use]`.

#![allow(bare_trait_objects, non_camel_case_types)]

#[macro_use]
extern crate mishap;

use std::error::Error as StdError;
use std::fmt;
use std::io;

/// A field named by each of the four names, in the template, in member shorthand and
/// as the source.
#[derive(Error, Debug)]
#[error("try {try}, async {async:?}, await {}, dyn {:?}", .await, .dyn.kind())]
pub struct Names {
    pub try: u32,
    pub async: &'static str,
    pub await: bool,
    #[source]
    pub dyn: io::Error,
}

#[derive(Error, Debug)]
pub enum Variants {
    #[error("try {0}")]
    try(u8),
    #[error("async {async}")]
    async { async: String },
    #[error(transparent)]
    dyn(#[from] io::Error),
    #[error("boxed: {0}")]
    await(#[source] Box<StdError + Send + Sync>),
}

/// A type parameter named `try` whose bound comes from the template.
#[derive(Error, Debug)]
#[error("wrapped {0}")]
pub struct Wrapped<try>(pub try);

/// A hand-written source type, shown through `{0}` of `Wrapped<Leaf>`.
#[derive(Debug)]
pub struct Leaf;

impl fmt::Display for Leaf {
    fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
        f.write_str("leaf")
    }
}
