#!/usr/bin/env bash
# Runs every test suite of the project: the default build (unit tests, golden
# expansions, compile-fail cases through rustc, cargo end-to-end tests), the C++
# suite under AddressSanitizer + UBSan and under ThreadSanitizer, and the fuzz targets
# for a bounded time. Fails on the first failing suite.
set -euo pipefail
cd "$(dirname "$0")/.."

for preset in default sanitize tsan fuzz; do
  echo "==> cmake --workflow --preset $preset"
  cmake --workflow --preset "$preset"
done
echo "==> all test suites passed"
