//! End-to-end tests of `#[derive(Error)]` live in tests/.
