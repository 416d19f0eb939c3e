#!/usr/bin/env bash
# Builds and tests the whole-file output of mishap-expand (--full) as a crate of its
# own, in place of the derive, with warnings denied: once for stable Rust without
# provide methods (also without the feature that cfg_attr derives depend on), once
# with RUSTC_BOOTSTRAP=1 and the provide methods that need error_generic_member_access.
#
# Usage: compile.sh TOOL SCRATCH_DIR CARGO_TARGET_ROOT
set -euo pipefail
tool=$(realpath "$1")
scratch=$2
targets=$3
here=$(cd "$(dirname "$0")" && pwd)
cargo=${CARGO:-cargo}
root=$(cd "$here/../.." && pwd)

# crate NAME MODE FEATURE_LINE: a scratch crate whose library is the expansion of
# valid.rs, with that of special.rs as a module, depending on the runtime crate of this
# repository. A derive or helper attribute left in place fails the build (conflicting
# or unknown), and so does any warning.
crate() {
  local dir=$scratch/$1
  mkdir -p "$dir/src"
  cat >"$dir/Cargo.toml" <<TOML
[package]
name = "mishap-expand-$1"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
mishap = { path = "$root/crates/mishap" }

[features]
default = ["std"]
std = []

[workspace]
TOML
  { printf '%s#![deny(warnings)]\npub mod special;\n' "$3"; "$tool" --layout builtin "$2" --full "$here/valid.rs"; } >"$dir/src/lib.rs"
  # The macro's body keeps its derive, which is why its file keeps the derive's import.
  "$tool" --layout builtin "$2" --full "$here/special.rs" >"$dir/src/special.rs" 2>/dev/null
  echo "$dir"
}

stable=$(crate stable --no-provide "")
grep -q "fn provide" "$stable/src/lib.rs" && { echo "provide methods in the stable expansion"; exit 1; }
env -u RUSTC_BOOTSTRAP CARGO_TARGET_DIR="$targets/stable" \
  "$cargo" test --offline --quiet --manifest-path "$stable/Cargo.toml"
env -u RUSTC_BOOTSTRAP CARGO_TARGET_DIR="$targets/stable" \
  "$cargo" build --offline --quiet --no-default-features --manifest-path "$stable/Cargo.toml"

provide=$(crate provide --provide $'#![feature(error_generic_member_access)]\n')
grep -q "fn provide" "$provide/src/lib.rs" || { echo "no provide method in the expansion"; exit 1; }
RUSTC_BOOTSTRAP=1 CARGO_TARGET_DIR="$targets/bootstrap" \
  "$cargo" test --offline --quiet --manifest-path "$provide/Cargo.toml"
echo "mishap-expand --full: the expansions build without warnings and pass their tests"
