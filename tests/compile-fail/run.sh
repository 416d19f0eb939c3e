#!/usr/bin/env bash
# Runs the compile-fail cases (cases/*.rs, format described in runner.rs) through the
# real rustc. Usage: run.sh [FILTER]. CARGO_TARGET_DIR says where `mishap` is built;
# MISHAP_RUNNER_DIR where the runner binary goes (default build/compile-fail).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
out=${MISHAP_RUNNER_DIR:-$root/build/compile-fail}
mkdir -p "$out"
if [ ! -x "$out/runner" ] || [ "$here/runner.rs" -nt "$out/runner" ]; then
  "${RUSTC:-rustc}" --edition 2021 -o "$out/runner" "$here/runner.rs"
fi
exec "$out/runner" "$root" "$here/cases" "$@"
