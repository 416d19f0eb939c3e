pub enum Silent {
    A(#[from] io::Error),
}
