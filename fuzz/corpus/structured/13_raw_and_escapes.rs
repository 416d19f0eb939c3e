#[error("{r#type} {{literal}} {0:>8}", r#type = "t")]
pub struct Raw {
    r#type: u8,
}
