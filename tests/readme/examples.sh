#!/usr/bin/env bash
# Builds the examples of the mishap crate and runs each one, checking what it prints.
# CARGO names cargo (default `cargo`); CARGO_TARGET_DIR is honoured as usual.
set -euo pipefail
cd "$(dirname "$0")/../.."
cargo=${CARGO:-cargo}

"$cargo" build --offline --quiet -p mishap --examples

# check NAME EXPECTED_STATUS EXPECTED_TEXT [ENV=VALUE...] [-- ARGS...]
check() {
  local name=$1 want_status=$2 want_text=$3
  shift 3
  local envs=() args=()
  while [ $# -gt 0 ] && [ "$1" != -- ]; do envs+=("$1"); shift; done
  [ $# -gt 0 ] && shift
  args=("$@")
  local out status=0
  out=$(env "${envs[@]}" "$cargo" run --offline --quiet -p mishap --example "$name" -- "${args[@]}" 2>&1) \
    || status=$?
  if [ "$status" != "$want_status" ] || ! grep -qF -- "$want_text" <<<"$out"; then
    printf '%s\n' "$out"
    echo "example $name ${args[*]}: wanted status $want_status and the text: $want_text (status $status)"
    exit 1
  fi
}

check quickstart 0 "  caused by: could not read the configuration file /nonexistent/mishap/app.conf"
check cli 0 "  caused by: invalid digit found in string"
check cli 0 "# mishap" -- 1 README.md
check cli 1 "error: cannot read /nonexistent/input" -- 1 /nonexistent/input
check library 0 "retry: gave up after 3 attempts <- the backend failed <- backend offline"
check backtrace 0 "backtrace::parse_port" RUST_BACKTRACE=1 RUST_LIB_BACKTRACE=1
check backtrace 0 "no backtrace captured" RUST_BACKTRACE=0 RUST_LIB_BACKTRACE=0
echo "examples: all ran as expected"
