#!/usr/bin/env bash
# The reader's searches of two builds side by side, taking turns on one core: each build's
# ReaderTimes is linked against its own tree's library and searches a data folder of its own
# (a 100k corpus that build made, e.g. KELVO_BENCH_DIR/reader-100000 after BM_ReaderSearch).
# Prints, per case, the median of the rounds for each build and their ratio.
# Usage: bench/reader-times/compare.sh OLD_TREE OLD_BUILD OLD_FOLDER NEW_TREE NEW_BUILD NEW_FOLDER [ROUNDS]
# A build is a Release build of the tree (e.g. cmake -DKELVO_BENCH=ON; its libKelvoCore.a).
set -euo pipefail
[ $# -ge 6 ] || { sed -n 2,7p "$0" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
rounds=${7:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for side in old new; do
  if [ $side = old ]; then tree=$1 build=$2; else tree=$4 build=$5; fi
  # Linked as the build links kelvo_bench, less Google Benchmark.
  mapfile -t libs < <(sed -n '/^build bench\/kelvo_bench:/,/^$/s/^ *LINK_LIBRARIES = //p' \
    "$build/build.ninja" | tr ' ' '\n' | grep -v -e '^$' -e 'libbenchmark' -e 'libKelvoCore')
  [ ${#libs[@]} -gt 0 ] || { echo "no kelvo_bench in $build (configure it with -DKELVO_BENCH=ON)" >&2; exit 1; }
  g++ -O3 -DNDEBUG -std=c++20 -I"$tree/core" "$here/ReaderTimes.cpp" -o "$work/$side" \
    "$build/libKelvoCore.a" "${libs[@]}"
done
for ((round = 1; round <= rounds; round++)); do
  taskset -c 1 "$work/old" "$3" 7 2000 | sed 's/^/old\t/' >>"$work/times"
  taskset -c 1 "$work/new" "$6" 7 2000 | sed 's/^/new\t/' >>"$work/times"
done
python3 - "$work/times" <<'PY'
import statistics, sys
times = {}
for line in open(sys.argv[1]):
    side, case, ms, _ = line.rstrip("\n").split("\t")
    times.setdefault(case, {}).setdefault(side, []).append(float(ms))
print(f"{'case':<12} {'old ms':>10} {'new ms':>10} {'new/old':>8}")
for case, sides in times.items():
    old, new = statistics.median(sides["old"]), statistics.median(sides["new"])
    print(f"{case:<12} {old:>10.4f} {new:>10.4f} {new / old:>8.3f}")
PY
