#!/usr/bin/env bash
# Checks tests/run-all.sh against a stand-in for cmake whose presets pass, fail a test
# and fail to build: every preset still runs, the summary names each preset and each
# suite with its result and time, and the exit status is non-zero.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/cmake" <<'STUB'
#!/usr/bin/env bash
preset=$3
echo "$preset" >>"$STUB_CALLS"
echo "Executing workflow step 1 of 3: configure preset \"$preset\""
echo "Executing workflow step 2 of 3: build preset \"$preset\""
case $preset in
  sanitize) echo "ninja: build stopped: subcommand failed."; exit 1 ;;
esac
echo "Executing workflow step 3 of 3: test preset \"$preset\""
echo "Test project /tmp/build/$preset"
echo "      Start  1: unit"
echo " 1/2 Test  #1: unit .............................   Passed    0.45 sec"
case $preset in
  default)
    echo " 2/2 Test  #2: compile-fail .....................***Failed   41.07 sec"
    echo "FAILED  attr_error_bare.rs"
    exit 8 ;;
esac
echo " 2/2 Test  #2: long-suite-name-without-dots-xx   Passed  102.50 sec"
STUB
chmod +x "$work/cmake"

status=0
out=$(CMAKE=$work/cmake STUB_CALLS=$work/calls bash "$root/tests/run-all.sh" 2>&1) || status=$?
summary=${out#*==> summary}
fail() {
  printf '%s\n' "$out"
  echo "run-all.sh: $1"
  exit 1
}
[ "$status" = 1 ] || fail "exit status $status, wanted 1"
[ "$(tr '\n' ' ' <"$work/calls")" = "default sanitize tsan fuzz " ] || fail "presets run: $(cat "$work/calls")"
[ "$summary" != "$out" ] || fail "no summary"
expected=(
  "default    FAILED "
  "    unit                              0.45 s  passed"
  "    compile-fail                     41.07 s  FAILED (Failed)"
  "sanitize   FAILED "
  "    no tests ran; failed at: 2 of 3: build preset \"sanitize\""
  "tsan       passed "
  "    long-suite-name-without-dots-xx    102.50 s  passed"
  "fuzz       passed "
  "==> 2 of 4 presets failed"
)
for line in "${expected[@]}"; do
  grep -qF -- "$line" <<<"$summary" || fail "the summary lacks: $line"
done
echo "run-all.sh summary: ok"
