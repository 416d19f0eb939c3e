#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time from a fresh copy of its seeds.
#   run.sh TARGET WORKDIR SECONDS [-seed=DIR]... [libFuzzer flags]...
# The working corpus and any crash, timeout or leak artifact go to WORKDIR; the
# checked-in seeds are never written. Exits non-zero on any finding.
set -euo pipefail
target=$1 work=$2 seconds=$3
shift 3
flags=()
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
for arg in "$@"; do
  case $arg in
    -seed=*) cp -- "${arg#-seed=}"/* "$work/corpus/" ;;
    *) flags+=("$arg") ;;
  esac
done
status=0
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "${flags[@]}" "$work/corpus" >"$work/log" 2>&1 || status=$?
grep -E '^(stat::|#[0-9]+ *DONE)' "$work/log" || true
if [ "$status" -ne 0 ] || [ -n "$(ls -A "$work/artifacts")" ]; then
  tail -n 60 "$work/log"
  echo "finding in $(basename "$target"): see $work/artifacts" >&2
  exit 1
fi
