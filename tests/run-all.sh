#!/usr/bin/env bash
# Runs every test suite of the project: the default build (unit tests, golden
# expansions, compile-fail cases through rustc, cargo end-to-end tests), the C++
# suite under AddressSanitizer + UBSan and under ThreadSanitizer, and the fuzz targets
# for a bounded time. Every preset runs even when an earlier one fails; the run ends
# with one summary of each preset and of each suite in it (result and time), and
# exits non-zero when anything failed. CMAKE names cmake.
set -uo pipefail
cd "$(dirname "$0")/.."
cmake=${CMAKE:-cmake}
presets=(default sanitize tsan fuzz)

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

declare -A result seconds
failed=0
for preset in "${presets[@]}"; do
  echo "==> cmake --workflow --preset $preset"
  start=$SECONDS
  if "$cmake" --workflow --preset "$preset" 2>&1 | tee "$logs/$preset.log"; then
    result[$preset]=passed
  else
    result[$preset]=FAILED
    failed=$((failed + 1))
  fi
  seconds[$preset]=$((SECONDS - start))
done

# One line per test from ctest's progress lines, e.g.
#  3/14 Test  #3: compile-fail .....................***Failed   41.07 sec
suites() {
  sed -nE 's/^ *[0-9]+\/[0-9]+ +Test +#[0-9]+: ([^ ]+) \.*[ *]*(.*[^ ]) +([0-9.]+) sec$/\1 \3 \2/p' "$1" |
    while read -r name time outcome; do
      case $outcome in
        Passed) outcome=passed ;;
        Skipped) outcome=skipped ;;
        *) outcome="FAILED ($outcome)" ;;
      esac
      printf '    %-28s %9s s  %s\n' "$name" "$time" "$outcome"
    done
}

echo
echo "==> summary"
for preset in "${presets[@]}"; do
  printf '%-10s %-7s %4dm%02ds\n' "$preset" "${result[$preset]}" \
    $((seconds[$preset] / 60)) $((seconds[$preset] % 60))
  lines=$(suites "$logs/$preset.log")
  if [ -n "$lines" ]; then
    printf '%s\n' "$lines"
  elif [ "${result[$preset]}" = FAILED ]; then
    # No test ran: name the workflow step that failed.
    step=$(sed -n 's/^Executing workflow step //p' "$logs/$preset.log" | tail -n 1)
    echo "    no tests ran; failed at: ${step:-the start of the workflow}"
  fi
done
if [ "$failed" -gt 0 ]; then
  echo "==> $failed of ${#presets[@]} presets failed"
  exit 1
fi
echo "==> all test suites passed"
