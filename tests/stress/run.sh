#!/usr/bin/env bash
# The cargo-level stress suites. Usage: run.sh threads|deep, with CARGO_TARGET_DIR set.
#   threads: builds and tests this crate (hundreds of derived types) with the nightly
#            compiler's parallel front end, `-Z threads=8`; exit 77 (skipped) without a
#            nightly toolchain.
#   deep:    builds and runs a generated crate whose derives nest groups 1,000 levels
#            deep in a message's arguments and in a field type, checking what they print;
#            then compiles a generated crate whose derives nest groups far past the cap
#            in a message's arguments, in the error attribute and in a field type, and
#            whose types are shown with `to_string`: the build must fail with exactly one
#            "nesting too deep" per derive, at the offending group, and nothing else (no
#            crash, no internal error, no second error where the stubs stand in). At
#            10,000 levels on the compiler's default stack, and at 100,000 levels on a
#            stack big enough for the compiler's own parser.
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

cap=1024
repeat() { printf "%*s" "$2" "" | tr ' ' "$1"; }

# A scratch crate depending on mishap: its directory.
scratch_crate() {
  local crate="$target/$1"
  mkdir -p "$crate/src"
  cat >"$crate/Cargo.toml" <<TOML
[package]
name = "mishap-$1"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
mishap = { path = "$root/crates/mishap" }

[workspace]
TOML
  echo "$crate"
}

check_accepted() {
  local depth=$1 crate
  crate=$(scratch_crate "stress-accepted-$1")
  local open close
  open=$(repeat "(" "$depth")
  close=$(repeat ")" "$depth")
  cat >"$crate/src/main.rs" <<RUST
#![allow(unused_parens)]
use mishap::Error;
#[derive(Error, Debug)] #[error("message {}", ${open}1${close})] pub struct InMessage;
#[derive(Error, Debug)] #[error("field {f}")] pub struct InField { f: ${open}u8${close} }
#[derive(Error, Debug)] pub enum InVariant { #[error("variant {}", .0 + ${open}1${close})] V(u8) }
fn main() {
    println!("{}", InMessage);
    println!("{}", InField { f: 7 });
    println!("{}", InVariant::V(1));
}
RUST
  local out
  out=$("$cargo" run --offline --quiet --manifest-path "$crate/Cargo.toml" 2>"$crate/log") || {
    echo "depth $depth: the build failed:" >&2
    head -c 4000 "$crate/log" >&2
    exit 1
  }
  if [ "$out" != "$(printf 'message 1\nfield 7\nvariant 2')" ]; then
    echo "depth $depth: printed instead:" >&2
    echo "$out" >&2
    exit 1
  fi
  echo "depth $depth: expanded, built and printed as written"
}

check_depth() {
  local depth=$1 crate
  crate=$(scratch_crate "stress-deep-$1")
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
    # Without the stubs, each of these would be a second error.
    echo 'pub fn shown(f: &InField) -> [String; 3] { [InMessage.to_string(), InAttribute.to_string(), f.to_string()] }'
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

check_accepted 1000
check_depth 10000
RUST_MIN_STACK=$((2 << 30)) check_depth 100000
