#!/usr/bin/env bash
# Fills a data folder with the built-in sample screenshots, clips and snippets, written
# through the real stores by tests/tools/kelvo-sample-data, and prints the folder's path.
#
#   scripts/sample-data.sh <data-folder> [description.json]
#
# The program is built in build/release (Release, with the programs of tests/tools, where it lives); the
# build output goes to build/release/sample-build.log and is shown only when it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: scripts/sample-data.sh <data-folder> [description.json]" >&2
  exit 2
fi

mkdir -p build/release
if ! { cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF -DKELVO_SAMPLE_TOOLS=ON &&
       cmake --build build/release --target kelvo-sample-data; } >build/release/sample-build.log 2>&1; then
  cat build/release/sample-build.log >&2
  exit 1
fi
build/release/tests/tools/kelvo-sample-data "$@" >&2
echo "$1"
