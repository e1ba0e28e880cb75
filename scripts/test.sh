#!/usr/bin/env bash
# Everything CI runs: set-up, the format check, a -Werror build with all tests, and an
# AddressSanitizer + UndefinedBehaviorSanitizer build with all tests.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/setup.sh

echo "== format check"
scripts/format.sh --check

echo "== -Werror build and tests"
cmake -S . -B build/werror -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVO_WERROR=ON >/dev/null
cmake --build build/werror -j "$jobs"
ctest --test-dir build/werror --output-on-failure -j "$jobs" --timeout 300

echo "== AddressSanitizer + UndefinedBehaviorSanitizer build and tests"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVO_SANITIZE=ON >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 600
