pub enum Borrowed<'a> {
    #[error("borrowed")]
    A(&'a str),
}
