#!/usr/bin/env bash
# The compile_fail examples of the mishap crate documentation must fail with the
# error they claim. In each such block, the line the error points at ends in a
# comment `// <message>`; this script builds every block as an example of a scratch
# crate and requires rustc to report `error: <message>` (or `error[Exxxx]: ...`) at
# that line. Usage: diagnostics.sh WORK_DIR. CARGO and CARGO_TARGET_DIR are honoured.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:?usage: diagnostics.sh WORK_DIR}
cargo=${CARGO:-cargo}
docs=$root/crates/mishap/src/lib.rs

rm -rf "$work"
mkdir -p "$work/examples"
cat >"$work/Cargo.toml" <<TOML
[package]
name = "mishap-doc-diagnostics"
version = "0.0.0"
edition = "2021"
publish = false

[dependencies]
mishap = { path = "$root/crates/mishap" }

[workspace]
TOML
mkdir -p "$work/src" && : >"$work/src/lib.rs"

# One example per block, line for line as in the documentation (hidden `# ` lines
# included), and one line "<file>:<line>\t<message>" per expected error.
awk -v dir="$work/examples" -v expect="$work/expected" '
  /^\/\/\/ ```compile_fail/ { n++; file = "case_" NR ".rs"; line = 0; inside = 1; next }
  inside && /^\/\/\/ ```/ {
    print "fn main() {}" > (dir "/" file); close(dir "/" file)
    if (!found) { print "no // <message> comment in the block at line " NR > "/dev/stderr"; bad = 1 }
    inside = 0; found = 0; next
  }
  inside {
    text = $0; sub(/^\/\/\/ ?/, "", text); sub(/^# /, "", text); if (text == "#") text = ""
    line++
    print text > (dir "/" file)
    at = index(text, "// ")
    if (at > 0) { found = 1; printf "examples/%s:%d:\t%s\n", file, line, substr(text, at + 3) > expect }
  }
  END { if (n == 0) { print "no compile_fail blocks found" > "/dev/stderr"; bad = 1 } exit bad }
' "$docs"

out=$(cd "$work" && "$cargo" build --offline --quiet --examples --keep-going --message-format=short 2>&1) && {
  echo "every compile_fail example compiled"
  exit 1
}

failed=0
while IFS=$'\t' read -r place message; do
  hit=0
  while IFS= read -r line; do
    # `<place><column>: error: <message>` or `... error[E0599]: <message>`, in the
    # short format followed by `: <label>` when the error has one.
    rest=${line#"$place"}
    [ "$rest" != "$line" ] || continue
    rest=${rest#*: error}
    rest=${rest#\[E[0-9][0-9][0-9][0-9]\]}
    if [ "$rest" = ": $message" ] || [ "${rest#": $message: "}" != "$rest" ]; then
      hit=1
      break
    fi
  done <<<"$out"
  if [ $hit = 0 ]; then
    echo "missing at $place error: $message"
    failed=1
  fi
done <"$work/expected"
if [ $failed = 1 ]; then
  printf 'rustc said:\n%s\n' "$out"
  exit 1
fi
echo "diagnostics: every compile_fail example fails as documented"
