//! Inner doc.
/** Outer block doc */
/* nested /* block */ comment */
// line comment
/// doc with "quotes" and \ backslash
fn f<'a>(x: &'a mut T) -> impl Fn() + 'a where T: ?Sized { x.y::<u8>()?; a..=b; c >>= 2 }
