#!/usr/bin/env bash
# The cargo-level stress suites. Usage: run.sh threads|deep, with CARGO_TARGET_DIR set.
#   threads: builds and tests this crate (hundreds of derived types) with the nightly
#            compiler's parallel front end, `-Z threads=8`; exit 77 (skipped) without a
#            nightly toolchain.
#   deep:    compiles a generated crate whose derives nest groups far past the cap in a
#            message's arguments, in the error attribute and in a field type; the build
#            must fail with exactly one "nesting too deep" per derive, at the offending
#            group, and nothing else (no crash, no internal error). At 10,000 levels on
#            the compiler's default stack, and at 100,000 levels on a stack big enough
#            for the compiler's own parser.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cargo=${CARGO:-cargo}
target=${CARGO_TARGET_DIR:?CARGO_TARGET_DIR must be set}

case ${1:-} in
threads)
  if ! "$cargo" +nightly --version >/dev/null 2>&1; then
    echo "no nightly toolchain: skipped"
    exit 77
  fi
  RUSTFLAGS="-Z threads=8" exec "$cargo" +nightly test --offline --manifest-path "$here/Cargo.toml"
  ;;
deep) ;;
*)
  echo "usage: $0 threads|deep" >&2
  exit 2
  ;;
esac

cap=256
repeat() { printf "%*s" "$2" "" | tr ' ' "$1"; }

check_depth() {
  local depth=$1 crate="$target/stress-deep-$1"
  mkdir -p "$crate/src"
  cat >"$crate/Cargo.toml" <<TOML
[package]
name = "mishap-stress-deep"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
mishap = { path = "$root/crates/mishap" }

[workspace]
TOML
  local open close
  open=$(repeat "(" "$depth")
  close=$(repeat ")" "$depth")
  # Each derive stands on its own line; `prefix` runs up to its first nested group, of
  # which the one `skip` levels in is the first beyond the cap.
  local -a lines=() expected=()
  add() {
    local prefix=$1 skip=$2 rest=$3
    lines+=("$prefix$rest")
    expected+=("src/lib.rs:$((${#lines[@]} + 2)):$((${#prefix} + skip)): error: nesting too deep")
  }
  add '#[derive(Error)] #[error("{}", ' $((cap - 1)) "${open}1${close})] pub struct InMessage;"
  add '#[derive(Error)] #[error' "$cap" "${open}\"x\"${close}] pub struct InAttribute;"
  add '#[derive(Error)] #[error("x")] pub struct InField { f: ' "$cap" "${open}u8${close} }"
  {
    echo '#![allow(unused_parens)]'
    echo 'use mishap::Error;'
    printf '%s\n' "${lines[@]}"
  } >"$crate/src/lib.rs"

  local status=0
  "$cargo" build --offline --quiet --message-format short --manifest-path "$crate/Cargo.toml" \
    >"$crate/log" 2>&1 || status=$?
  local errors
  errors=$(grep ': error' "$crate/log" || true)
  if [ "$status" -ne 101 ] || [ "$errors" != "$(printf '%s\n' "${expected[@]}")" ]; then
    echo "depth $depth: cargo exited with $status; expected exactly:" >&2
    printf '  %s\n' "${expected[@]}" >&2
    echo "got:" >&2
    head -c 4000 "$crate/log" >&2
    exit 1
  fi
  echo "depth $depth: one \"nesting too deep\" per derive, at the offending group"
}

check_depth 10000
RUST_MIN_STACK=$((2 << 30)) check_depth 100000
