#!/usr/bin/env bash
# The end-to-end crates on a nightly compiler, where the derive writes `provide`
# methods: the ungated library must build without a feature of its own, and the crate
# that enables the feature itself must keep working. Exits 77 (skipped) when no nightly
# toolchain is installed. CARGO names cargo (default `cargo`).
set -euo pipefail
cargo=${CARGO:-cargo}
# RUSTUP_AUTO_INSTALL=0: a missing toolchain is a skip, never a download.
if ! RUSTUP_AUTO_INSTALL=0 "$cargo" +nightly --version >/dev/null 2>&1; then
  echo "no nightly toolchain: skipped"
  exit 77
fi
exec "$cargo" +nightly test --offline -p mishap-e2e -p mishap-e2e-ungated -p mishap
