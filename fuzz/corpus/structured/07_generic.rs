#[error("bad value {value:?} in {0}", value = self.1)]
pub struct BadValue<T: std::fmt::Debug, U>(U, T)
where
    U: std::fmt::Display;
