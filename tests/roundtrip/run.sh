#!/usr/bin/env bash
# Builds and runs the property run of the proc-macro crate's encoder and decoder
# (src/roundtrip.rs). The cfg adds the test-only macro to the derive's lib.rs. Usage:
# run.sh [cargo arguments], with CARGO_TARGET_DIR set; CARGO names cargo.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
RUSTFLAGS="${RUSTFLAGS:-} --cfg mishap_roundtrip" exec "${CARGO:-cargo}" "$@" test --offline \
  --manifest-path "$here/Cargo.toml"
