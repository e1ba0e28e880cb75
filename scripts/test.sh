#!/usr/bin/env bash
# Everything CI runs: set-up, the format check, and one build with all its tests: the
# AddressSanitizer + UndefinedBehaviorSanitizer build, compiled with -Werror. Release,
# benchmark and fuzz builds stay out of it: they are built on request (see README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

# The build compiles through ccache, whose cache lives outside the checkout, so that a fresh
# clone anywhere on the machine reuses the objects of earlier builds. Paths under the checkout
# are hashed relative to it, and the build folder's own path is left out of the hash (with -g
# it would otherwise make every clone elsewhere miss).
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
export CCACHE_DIR="${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/ccache}"
# The tests compile against a precompiled header; ccache caches such compiles only when told
# that the header's macros and time stamps may be left out of the hash.
export CCACHE_SLOPPINESS=pch_defines,time_macros
# On a miss ccache would first run the preprocessor over the file only to hash its output: a
# second or so of every compile of a cold build. The compiler's own dependency list (-MD, which
# CMake asks for) names the headers to hash instead.
export CCACHE_DEPEND=1
# This run's hits and misses, apart from what other builds sharing the cache do meanwhile.
mkdir -p build
export CCACHE_STATSLOG="$PWD/build/ccache-stats.log"
rm -f "$CCACHE_STATSLOG"
launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

# Each phase prints its wall time when it ends, and all of them once more at the end, also
# when a phase fails (that one marked as failed).
phases=()
started=$(date +%s.%N)
phase_start=$started
phase_name=""
elapsed() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }
begin() {
  phase_name="$1"
  phase_start=$(date +%s.%N)
  echo "== $phase_name"
}
end() {
  local seconds
  seconds=$(elapsed "$phase_start")
  phases+=("$(printf '%8ss  %s' "$seconds" "$phase_name")")
  echo "-- $phase_name: ${seconds}s"
  phase_name=""
}
summary() {
  local status=$?
  if [ -n "$phase_name" ]; then
    phases+=("$(printf '%8ss  %s (failed)' "$(elapsed "$phase_start")" "$phase_name")")
  fi
  echo "== wall time by phase ($jobs jobs)"
  printf '%s\n' "${phases[@]}"
  printf '%8ss  in all\n' "$(elapsed "$started")"
  if [ -f "${CCACHE_STATSLOG:-}" ]; then
    echo "== ccache in this run"
    ccache --show-log-stats | sed -n '/^Local storage/q;p' || true
  fi
  exit "$status"
}
trap summary EXIT

begin "set-up"
scripts/setup.sh --test
command -v ccache >/dev/null || { echo "ccache is missing; scripts/setup.sh --test installs it" >&2; exit 1; }
end

begin "format check"
scripts/format.sh --check
end

begin "AddressSanitizer + UndefinedBehaviorSanitizer build (-Werror)"
# Line tables are all a sanitizer's report needs; full debug information cost a tenth of every
# compile and most of the test program's link.
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKELVO_SANITIZE=ON -DKELVO_WERROR=ON \
  -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 "${launcher[@]}" >/dev/null
cmake --build build/asan -j "$jobs"
end

begin "AddressSanitizer + UndefinedBehaviorSanitizer tests"
# A failing entry's whole output comes first, amid the others; its failure lines and its last
# lines are repeated at the very end, where a log cut to its head and tail still shows them.
ctest_log=build/asan/ctest-output.log
# The test areas are laid out as entries for this many cores (cmake/KelvoTestAreasAdd.cmake).
export KELVO_TEST_JOBS="$jobs"
if ! ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" --timeout 600 | tee "$ctest_log"; then
  scripts/failure-digest.sh "$ctest_log" build/asan/Testing/Temporary/LastTest.log
  exit 8
fi
end
