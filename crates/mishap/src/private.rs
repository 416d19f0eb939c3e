//! Support code for what the derive emits. Not a public interface.

use std::backtrace::Backtrace;
use std::error::Error;
use std::fmt::Display;
use std::path::{self, Path, PathBuf};

mod sealed {
    pub trait DynError {}
    pub trait Display {}
    #[cfg(mishap_provide)]
    pub trait Provide {}
}

/// `source` methods return fields as `&dyn Error`. Works on any sized error type
/// and on the trait objects that boxed sources hold; generic over the lifetime so
/// that a field whose type is not `'static` (a transparent generic field) works
/// too.
pub trait AsDynError<'a>: sealed::DynError {
    fn as_dyn_error(&self) -> &(dyn Error + 'a);
}

impl<T: Error> sealed::DynError for T {}
impl<'a, T: Error + 'a> AsDynError<'a> for T {
    #[inline]
    fn as_dyn_error(&self) -> &(dyn Error + 'a) {
        self
    }
}

macro_rules! dyn_error {
    ($($ty:ty),*) => {$(
        impl<'a> sealed::DynError for $ty {}
        impl<'a> AsDynError<'a> for $ty {
            #[inline]
            fn as_dyn_error(&self) -> &(dyn Error + 'a) {
                self
            }
        }
    )*};
}
dyn_error!(
    dyn Error + 'a,
    dyn Error + Send + 'a,
    dyn Error + Send + Sync + 'a,
    dyn Error + Sync + 'a
);

/// Message arguments that bind a field are formatted through `as_display()`: the
/// field itself for anything `Display`, and `.display()` for paths, which have no
/// `Display` of their own.
pub trait AsDisplay<'a>: sealed::Display {
    type Target: Display;
    fn as_display(&'a self) -> Self::Target;
}

impl<T: Display + ?Sized> sealed::Display for &T {}
impl<'a, T: Display + ?Sized + 'a> AsDisplay<'a> for &T {
    type Target = &'a T;
    #[inline]
    fn as_display(&'a self) -> &'a T {
        self
    }
}

impl sealed::Display for Path {}
impl<'a> AsDisplay<'a> for Path {
    type Target = path::Display<'a>;
    #[inline]
    fn as_display(&'a self) -> path::Display<'a> {
        self.display()
    }
}

impl sealed::Display for PathBuf {}
impl<'a> AsDisplay<'a> for PathBuf {
    type Target = path::Display<'a>;
    #[inline]
    fn as_display(&'a self) -> path::Display<'a> {
        self.display()
    }
}

/// `provide` methods hand the request on to a source field.
#[cfg(mishap_provide)]
pub trait MishapProvide: sealed::Provide {
    fn mishap_provide<'a>(&'a self, request: &mut std::error::Request<'a>);
}

#[cfg(mishap_provide)]
impl<T: Error + ?Sized> sealed::Provide for T {}
#[cfg(mishap_provide)]
impl<T: Error + ?Sized> MishapProvide for T {
    #[inline]
    fn mishap_provide<'a>(&'a self, request: &mut std::error::Request<'a>) {
        Error::provide(self, request);
    }
}

/// Writes the `provide` method of an `Error` impl around the body the derive emits,
/// `provide! { fn provide(self, request) { ... } }`. The method's name and signature
/// come from here, where the unstable API is allowed, so that the crate that derives
/// needs no feature of its own. `self` and `request` are the caller's tokens, so
/// that the caller's body can name them.
#[cfg(mishap_provide)]
#[doc(hidden)]
#[macro_export]
#[allow_internal_unstable(error_generic_member_access)]
macro_rules! __mishap_provide {
    (fn provide($self:ident, $request:ident) { $($body:tt)* }) => {
        fn provide<'_request>(
            &'_request $self,
            $request: &mut ::core::error::Request<'_request>,
        ) {
            $($body)*
        }
    };
}
#[cfg(mishap_provide)]
pub use crate::__mishap_provide as provide;

/// `provide` methods hand out a backtrace field through this call; the field's
/// reference coerces to `&Backtrace` as it would at any call.
#[cfg(mishap_provide)]
#[inline]
pub fn provide_backtrace<'a>(request: &mut std::error::Request<'a>, backtrace: &'a Backtrace) {
    request.provide_ref::<Backtrace>(backtrace);
}

/// Where no `provide` method is written, a `#[backtrace]` field's reference is passed
/// here instead, so that a field that could not be provided is rejected all the same.
#[inline]
pub fn backtrace_field(_: &Backtrace) {}

#[cfg(test)]
mod tests {
    use super::{AsDisplay, AsDynError};
    use std::error::Error;
    use std::fmt;
    use std::path::{Path, PathBuf};

    #[derive(Debug)]
    struct Leaf;
    impl fmt::Display for Leaf {
        fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
            f.write_str("leaf")
        }
    }
    impl Error for Leaf {}

    // As the emitted `source` methods use it: a `'static` answer from every kind of
    // field the derive calls it on.
    fn source_of<'a>(e: &'a impl AsDynError<'static>) -> Option<&'a (dyn Error + 'static)> {
        Some(e.as_dyn_error())
    }

    #[test]
    fn as_dyn_error_on_sized_and_boxed_sources() {
        let plain = Leaf;
        let boxed: Box<dyn Error + Send + Sync> = Box::new(Leaf);
        let send: Box<dyn Error + Send> = Box::new(Leaf);
        let sync: Box<dyn Error + Sync> = Box::new(Leaf);
        let bare: Box<dyn Error> = Box::new(Leaf);
        let texts = [
            source_of(&plain).map(|e| e.to_string()),
            Some(boxed.as_dyn_error().to_string()),
            Some(send.as_dyn_error().to_string()),
            Some(sync.as_dyn_error().to_string()),
            Some(bare.as_dyn_error().to_string()),
        ];
        assert!(texts.iter().all(|t| t.as_deref() == Some("leaf")), "{texts:?}");
    }

    #[test]
    fn as_dyn_error_on_borrowed_non_static_errors() {
        #[derive(Debug)]
        struct Borrowed<'s>(&'s str);
        impl fmt::Display for Borrowed<'_> {
            fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str(self.0)
            }
        }
        impl Error for Borrowed<'_> {}
        let text = String::from("short-lived");
        let e = Borrowed(&text);
        assert_eq!(e.as_dyn_error().to_string(), "short-lived");
    }

    #[test]
    fn as_display_uses_display_or_path_display() {
        let path = PathBuf::from("/tmp/x.txt");
        let p: &Path = Path::new("rel/y");
        let s = String::from("text");
        let n = 7u8;
        // Method calls on references, as the emitted code makes them on bound fields.
        let (path, p, s, n) = (&path, &p, &s, &n);
        assert_eq!(
            format!("{} {} {} {}", path.as_display(), p.as_display(), s.as_display(), n.as_display()),
            "/tmp/x.txt rel/y text 7"
        );
    }
}
