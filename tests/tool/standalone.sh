#!/usr/bin/env bash
# mishap-expand as a user gets it without the project's test setup: installed by cargo
# from the repository, offline, into a scratch root, then run on a fixture; and a CMake
# configuration of the tool alone, which must need neither GoogleTest nor Google
# Benchmark.
#
# Usage: standalone.sh SCRATCH_DIR. CARGO names cargo.
set -euo pipefail
scratch=$1
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cargo=${CARGO:-cargo}
mkdir -p "$scratch"
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The target directory persists between runs, so that a rerun only relinks.
rm -rf "$scratch/root"
CARGO_TARGET_DIR=$scratch/target "$cargo" install --offline --quiet \
  --path "$root/tools/mishap-expand" --root "$scratch/root"
tool=$scratch/root/bin/mishap-expand
cd "$here"
"$tool" --layout builtin --no-provide valid.rs >"$scratch/out" 2>&1 || fail "exit code $?"
diff -u expected/valid.stdout "$scratch/out" || fail "the installed tool's output differs"
version=$(sed -n 's/^version = "\(.*\)"$/\1/p' "$root/crates/mishap/Cargo.toml" | head -1)
[[ $("$tool" --version) == "mishap-expand $version" ]] || fail "--version: $("$tool" --version)"

# GoogleTest and Google Benchmark are out of reach here: the configuration fails if
# anything but the tests asks for them.
rm -rf "$scratch/cmake"
cmake -S "$root" -B "$scratch/cmake" -DMISHAP_TESTS=OFF -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$scratch/cmake.log" 2>&1 ||
  { cat "$scratch/cmake.log"; fail "CMake cannot configure the tool without the tests"; }
cmake --build "$scratch/cmake" --target help >"$scratch/targets" 2>&1
grep -q "mishap-expand" "$scratch/targets" || fail "no mishap-expand target without the tests"

if [[ $failures != 0 ]]; then
  echo "$failures standalone check(s) failed"
  exit 1
fi
echo "mishap-expand: installed by cargo and configured alone, as users get it"
