pub enum Failure {
    #[error("no backtrace")]
    Plain,
    #[error("forwarding")]
    Forwarding {
        #[source]
        cause: Inner,
        backtrace: Backtrace,
    },
    #[error("shared")]
    Shared {
        #[from]
        #[backtrace]
        source: Other,
    },
    #[error("own")]
    Own {
        #[backtrace]
        trace: Backtrace,
        #[source]
        cause: Inner,
    },
    #[error("optional source")]
    OptionalSource {
        #[source]
        cause: Option<Inner>,
        backtrace: Backtrace,
    },
    #[error("optional trace")]
    OptionalTrace(#[backtrace] Option<Backtrace>),
}
