#!/usr/bin/env bash
# Builds the proc-macro crate (dev profile, CARGO_TARGET_DIR as the caller sets it),
# links stack_use.cpp with the engine library that the crate's build script made, and
# runs it. Usage: run.sh OUT_DIR [BUDGET_BYTES]. CXX names the C++ compiler, as for the
# crate (default c++).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${1:?usage: run.sh OUT_DIR [BUDGET_BYTES]}
mkdir -p "$out"
messages=$("${CARGO:-cargo}" build --offline --quiet -p mishap-derive --message-format=json \
  --manifest-path "$root/Cargo.toml")
# The output directory of the build script run that this build used.
lib=$(printf '%s\n' "$messages" | grep '"reason":"build-script-executed"' | grep 'mishap-derive' |
  sed -n 's/.*"out_dir":"\([^"]*\)".*/\1/p' | tail -1)/libmishap_engine.a
[ -f "$lib" ] || { echo "no engine library at $lib" >&2; exit 1; }
"${CXX:-c++}" -std=c++20 -O1 -I"$root" "$here/stack_use.cpp" "$root/syntax/lexer.cpp" \
  "$root/syntax/tree_model.cpp" "$lib" \
  -lpthread -o "$out/stack_use"
exec "$out/stack_use" "${@:2}"
