pub struct NoDisplay {
    #[from]
    source: io::Error,
}
