#!/usr/bin/env bash
# The reader's searches of two builds side by side, taking turns on one core: each build's
# ReaderTimes is linked against its own tree's library and searches a data folder of its own
# (a 100k corpus that build made, e.g. KELVO_BENCH_DIR/reader-100000 after BM_ReaderSearch).
# Prints, per case, the median of the rounds for each build and their ratio, and the median of
# each round's own ratio (the two runs of a round follow each other, so a machine whose speed
# drifts during the rounds, as a shared one's does by half and more, weighs on both alike: the
# figure to go by) with their range. READERS and SEARCHES size a run (default 7 and 2000; fewer,
# shorter runs with more rounds pair the builds more closely; CORE picks the core, default 1).
# HOLD=1 has another process hold each folder's file open throughout, as the desktop program does
# while it runs: the file then has its side files and is read shared, not as immutable.
# INSTRUCTIONS=1 also counts, under callgrind, the instructions of one answer of each case (two
# runs of one reader that differ only in how many answers they give; their difference, per
# answer): a figure the machine's load does not move.
# Usage: bench/reader-times/compare.sh OLD_TREE OLD_BUILD OLD_FOLDER NEW_TREE NEW_BUILD NEW_FOLDER [ROUNDS]
# A build is a Release build of the tree (e.g. cmake -DKELVO_BENCH=ON; its libKelvoCore.a).
set -euo pipefail
[ $# -ge 6 ] || { sed -n 2,13p "$0" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
rounds=${7:-3}
work=$(mktemp -d)
holders=()
finish() {
  # A holder whose input ends closes its connection, the file's last, which removes its side files.
  for fd in "${holders[@]}"; do exec {fd}>&-; done
  wait
  rm -rf "$work"
}
trap finish EXIT
for side in old new; do
  if [ $side = old ]; then tree=$1 build=$2; else tree=$4 build=$5; fi
  # Linked as the build links kelvo_bench, less Google Benchmark.
  mapfile -t libs < <(sed -n '/^build bench\/kelvo_bench:/,/^$/s/^ *LINK_LIBRARIES = //p' \
    "$build/build.ninja" | tr ' ' '\n' | grep -v -e '^$' -e 'libbenchmark' -e 'libKelvoCore')
  [ ${#libs[@]} -gt 0 ] || { echo "no kelvo_bench in $build (configure it with -DKELVO_BENCH=ON)" >&2; exit 1; }
  g++ -O3 -DNDEBUG -std=c++20 -I"$tree/core" "$here/ReaderTimes.cpp" -o "$work/$side" \
    "$build/libKelvoCore.a" "${libs[@]}"
done
if [ "${HOLD:-0}" = 1 ]; then
  for folder in "$3" "$6"; do
    # Reads once, so that it holds the file's lock and its -shm, then waits for its input to end.
    n=${#holders[@]}
    mkfifo "$work/hold-$n"
    python3 -c 'import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
c.execute("SELECT count(*) FROM screenshots").fetchall()
print("held", flush=True)
sys.stdin.read()' "$folder/kelvo.sqlite" <"$work/hold-$n" >"$work/held-$n" &
    exec {fd}>"$work/hold-$n"
    holders+=("$fd")
    until grep -q held "$work/held-$n"; do sleep 0.1; done
  done
fi
for ((round = 1; round <= rounds; round++)); do
  taskset -c "${CORE:-1}" "$work/old" "$3" "${READERS:-7}" "${SEARCHES:-2000}" | sed "s/^/old\t$round\t/" >>"$work/times"
  taskset -c "${CORE:-1}" "$work/new" "$6" "${READERS:-7}" "${SEARCHES:-2000}" | sed "s/^/new\t$round\t/" >>"$work/times"
done
python3 - "$work/times" <<'PY'
import statistics, sys
times = {}
for line in open(sys.argv[1]):
    side, run, case, ms, *_ = line.rstrip("\n").split("\t")
    times.setdefault(case, {}).setdefault(side, {})[run] = float(ms)
print(f"{'case':<12} {'old ms':>10} {'new ms':>10} {'new/old':>8} {'paired':>8} {'paired range':>13}")
for case, sides in times.items():
    old, new = statistics.median(sides["old"].values()), statistics.median(sides["new"].values())
    ratios = [sides["new"][r] / sides["old"][r] for r in sides["old"]]
    paired = statistics.median(ratios)
    spread = f"{min(ratios):.3f}-{max(ratios):.3f}"
    print(f"{case:<12} {old:>10.4f} {new:>10.4f} {new / old:>8.3f} {paired:>8.3f} {spread:>13}")
PY
[ "${INSTRUCTIONS:-0}" = 1 ] || exit 0
printf '%-12s %14s %14s %8s\n' case 'old instr' 'new instr' new/old
mapfile -t cases < <(awk -F '\t' '!seen[$3]++ { print $3 }' "$work/times")
for case in "${cases[@]}"; do
  declare -A per=()
  for side in old new; do
    if [ $side = old ]; then folder=$3; else folder=$6; fi
    counts=()
    for searches in 20 120; do
      out="$work/callgrind.$side"
      taskset -c "${CORE:-1}" valgrind --tool=callgrind --callgrind-out-file="$out" \
        "$work/$side" "$folder" 1 $searches "$case" >"$work/answers" 2>/dev/null
      counts+=("$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out") $(cut -f4 "$work/answers")")
    done
    per[$side]=$(python3 -c 'import sys
(i1, n1), (i2, n2) = (map(int, a.split()) for a in sys.argv[1:])
print((i2 - i1) // (n2 - n1))' "${counts[@]}")
  done
  python3 -c 'import sys
o, n = int(sys.argv[2]), int(sys.argv[3])
print(f"{sys.argv[1]:<12} {o:>14,} {n:>14,} {n / o:>8.3f}")' "$case" "${per[old]}" "${per[new]}"
done
