//! Support code for what the derive emits. Not a public interface.

use std::backtrace::Backtrace;
use std::borrow::Cow;
use std::error::Error;
use std::fmt::Display;
use std::path::{self, Path, PathBuf};
use std::rc::Rc;
use std::sync::Arc;

mod sealed {
    #[cfg(mishap_provide)]
    pub trait Provide {}
}

/// Which way a field reaches `dyn Error` or `Display`: the second parameter of
/// `ErrorField` and `DisplayField`, inferred from the one impl that applies.
mod via {
    use std::marker::PhantomData;
    pub enum Itself {}
    pub enum Object {}
    pub enum Boxed {}
    pub struct Counted<M>(PhantomData<M>);
    pub struct PathIn<M>(PhantomData<M>);
    pub enum Here {}
    pub struct Behind<M>(PhantomData<M>);
}

// The two adapters the emitted code calls apply to every type, so the method call
// always resolves; the field's type is then checked by a bound on the method. A field
// that is not an error, or cannot be displayed, is therefore reported as such, at the
// field or message concerned, rather than as a method that does not apply.

/// `source` methods return fields as `&dyn Error`. Works on any sized error type,
/// on the trait objects that boxed sources hold, on a `Box` of one and on an `Rc`;
/// generic over the lifetime so that a field whose type is not `'static` (a
/// transparent generic field) works too.
pub trait AsDynError<'a> {
    fn as_dyn_error<M>(&self) -> &(dyn Error + 'a)
    where
        Self: ErrorField<'a, M>;
}

impl<'a, T: ?Sized> AsDynError<'a> for T {
    #[inline]
    fn as_dyn_error<M>(&self) -> &(dyn Error + 'a)
    where
        Self: ErrorField<'a, M>,
    {
        self.error_field()
    }
}

/// The type of a source or transparent field, seen as an error.
#[diagnostic::on_unimplemented(
    message = "`{Self}` is not an error: it doesn't implement `std::error::Error`",
    label = "the source of an error, and the field of a transparent one, must implement `std::error::Error`",
    note = "`#[source]`, `#[from]`, a field named `source` and `#[error(transparent)]` return the field from `Error::source`"
)]
pub trait ErrorField<'a, M> {
    fn error_field(&self) -> &(dyn Error + 'a);
}

impl<'a, T: Error + 'a> ErrorField<'a, via::Itself> for T {
    #[inline]
    fn error_field(&self) -> &(dyn Error + 'a) {
        self
    }
}

// `Box<dyn Error>` is no error itself, and `Rc` never is: both are looked through.
#[diagnostic::do_not_recommend]
impl<'a, T: ?Sized + ErrorField<'a, via::Object>> ErrorField<'a, via::Boxed> for Box<T> {
    #[inline]
    fn error_field(&self) -> &(dyn Error + 'a) {
        (**self).error_field()
    }
}

#[diagnostic::do_not_recommend]
impl<'a, M, T: ?Sized + ErrorField<'a, M>> ErrorField<'a, via::Counted<M>> for Rc<T> {
    #[inline]
    fn error_field(&self) -> &(dyn Error + 'a) {
        (**self).error_field()
    }
}

macro_rules! dyn_error {
    ($($ty:ty),*) => {$(
        #[diagnostic::do_not_recommend]
        impl<'a> ErrorField<'a, via::Object> for $ty {
            #[inline]
            fn error_field(&self) -> &(dyn Error + 'a) {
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
pub trait AsDisplay {
    fn as_display<'a, M>(&'a self) -> <Self as DisplayField<'a, M>>::Target
    where
        Self: DisplayField<'a, M>;
}

impl<T: ?Sized> AsDisplay for T {
    #[inline]
    fn as_display<'a, M>(&'a self) -> <Self as DisplayField<'a, M>>::Target
    where
        Self: DisplayField<'a, M>,
    {
        self.display_field()
    }
}

/// The type of a field a message formats with `{}`.
#[diagnostic::on_unimplemented(
    message = "`{Self}` doesn't implement `std::fmt::Display`",
    label = "`{Self}` cannot be formatted with `{{}}` in an error message",
    note = "implement `std::fmt::Display` for `{Self}`, or format the field with `{{:?}}` if it implements `Debug`"
)]
pub trait DisplayField<'a, M> {
    type Target: Display;
    fn display_field(&'a self) -> Self::Target;
}

impl<'a, T: Display + ?Sized + 'a> DisplayField<'a, via::Itself> for T {
    type Target = &'a T;
    #[inline]
    fn display_field(&'a self) -> &'a T {
        self
    }
}

#[diagnostic::do_not_recommend]
impl<'a, M, T: ?Sized + PathField<M> + 'a> DisplayField<'a, via::PathIn<M>> for T {
    type Target = path::Display<'a>;
    #[inline]
    fn display_field(&'a self) -> path::Display<'a> {
        self.path_field().display()
    }
}

/// A path, or a path behind references and the standard smart pointers. Only these:
/// a type of the user's that dereferences to a path may have a `Display` of its own.
pub trait PathField<M> {
    fn path_field(&self) -> &Path;
}

impl PathField<via::Here> for Path {
    #[inline]
    fn path_field(&self) -> &Path {
        self
    }
}

impl PathField<via::Here> for PathBuf {
    #[inline]
    fn path_field(&self) -> &Path {
        self
    }
}

macro_rules! path_behind {
    ($($ty:ty),*) => {$(
        impl<M, T: ?Sized + PathField<M>> PathField<via::Behind<M>> for $ty {
            #[inline]
            fn path_field(&self) -> &Path {
                (**self).path_field()
            }
        }
    )*};
}
path_behind!(&T, &mut T, Box<T>, Rc<T>, Arc<T>);

impl<M, T: ?Sized + ToOwned + PathField<M>> PathField<via::Behind<M>> for Cow<'_, T> {
    #[inline]
    fn path_field(&self) -> &Path {
        (**self).path_field()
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
    use super::{AsDisplay, AsDynError, ErrorField};
    use std::borrow::Cow;
    use std::error::Error;
    use std::fmt;
    use std::path::{Path, PathBuf};
    use std::rc::Rc;

    #[derive(Debug)]
    struct Leaf;
    impl fmt::Display for Leaf {
        fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
            f.write_str("leaf")
        }
    }
    impl Error for Leaf {}

    // As the emitted `source` methods use it: a `'static` answer from every kind of
    // field the derive calls it on, which is the error inside a box or an `Rc`.
    fn source_of<'a, M>(e: &'a impl ErrorField<'static, M>) -> Option<&'a (dyn Error + 'static)> {
        Some(e.as_dyn_error())
    }

    #[test]
    fn as_dyn_error_on_sized_and_boxed_sources() {
        let plain = Leaf;
        let boxed: Box<dyn Error + Send + Sync> = Box::new(Leaf);
        let send: Box<dyn Error + Send> = Box::new(Leaf);
        let sync: Box<dyn Error + Sync> = Box::new(Leaf);
        let bare: Box<dyn Error> = Box::new(Leaf);
        let counted = Rc::new(Leaf);
        let counted_dyn: Rc<dyn Error> = Rc::new(Leaf);
        let found = [
            source_of(&plain),
            source_of(&boxed),
            Some(send.as_dyn_error()),
            Some(sync.as_dyn_error()),
            Some(bare.as_dyn_error()),
            source_of(&counted),
            Some(counted_dyn.as_dyn_error()),
        ];
        assert!(found.iter().all(|e| e.is_some_and(|e| e.downcast_ref::<Leaf>().is_some())));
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
        let by_ref = &path;
        let boxed: Box<Path> = Path::new("box/z").into();
        let cow: Cow<Path> = Cow::Borrowed(Path::new("cow/w"));
        let s = String::from("text");
        let text: &str = "str";
        let n = 7u8;
        // Method calls on references, as the emitted code makes them on bound fields.
        let (path, p, by_ref, boxed, cow, s, text, n) = (&path, &p, &by_ref, &boxed, &cow, &s, &text, &n);
        assert_eq!(
            format!(
                "{} {} {} {} {} {} {} {}",
                path.as_display(),
                p.as_display(),
                by_ref.as_display(),
                boxed.as_display(),
                cow.as_display(),
                s.as_display(),
                text.as_display(),
                n.as_display()
            ),
            "/tmp/x.txt rel/y /tmp/x.txt box/z cow/w text str 7"
        );
        // A type of one's own keeps its `Display`, even when it dereferences to a path.
        struct Named(PathBuf);
        impl fmt::Display for Named {
            fn fmt(&self, f: &mut fmt::Formatter) -> fmt::Result {
                f.write_str("named")
            }
        }
        impl std::ops::Deref for Named {
            type Target = Path;
            fn deref(&self) -> &Path {
                &self.0
            }
        }
        let counted: Rc<PathBuf> = Rc::new("rc/v".into());
        let (named, counted) = (&Named(PathBuf::new()), &counted);
        assert_eq!(format!("{} {}", named.as_display(), counted.as_display()), "named rc/v");
        // A message may format the same argument with `{}` and `{:?}`.
        assert_eq!(format!("{:?} {:?}", s.as_display(), p.as_display()), r#""text" "rel/y""#);
    }
}
