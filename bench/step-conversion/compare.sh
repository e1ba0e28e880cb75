#!/usr/bin/env bash
# The step-by-step conversion of a previous release's file (BM_ScreenshotStepConversion, with a
# capture every 50 ms through a second store) of two builds side by side, taking turns on the
# same cores so that a load that changes during the rounds falls on both builds alike.
# Prints each round's counters as it ends, with the load average before and after it (the
# longest step is what the lock holds and a shared machine lengthens it), and below them each
# upkeep stage's steps/longest hold/steps over 150 ms/longest call, and each repair's first step
# (hold/call); then the medians of the rounds for each build and their ratio. With EDITED=1 (the
# default) another program edits titles half-way through the conversion and after it, so that the
# repair runs in both layouts; EDITED=0 converts alone.
# Usage: bench/step-conversion/compare.sh OLD_BUILD NEW_BUILD [ROUNDS]
# A build is a Release build of a tree configured with -DKELVO_BENCH=ON (its bench/kelvo_bench).
# ROWS picks the size the bench runs (default 100000; it has 20000 too); CPUS the cores (default
# the last two: one steps, one captures); SCRATCH the folder the
# files are written in (default TMPDIR), which needs about 4 GB at 100,000 rows (the file and
# the log it is first written through).
set -euo pipefail
[ $# -ge 2 ] || { sed -n 2,16p "$0" >&2; exit 2; }
rounds=${3:-2}
rows=${ROWS:-100000}
edited=${EDITED:-1}
last=$(($(nproc) - 1))
cpus=${CPUS:-$((last > 0 ? last - 1 : 0)),$last}
for build in "$1" "$2"; do
  [ -x "$build/bench/kelvo_bench" ] ||
    { echo "no kelvo_bench in $build (build it with -DKELVO_BENCH=ON)" >&2; exit 1; }
done
work=$(mktemp -d "${SCRATCH:-${TMPDIR:-/tmp}}/kelvo-step-conversion-XXXXXX")
trap 'rm -rf "$work"' EXIT
load() { cut -d' ' -f1 /proc/loadavg; }
printf '%-5s %-4s %6s %6s %8s %9s %10s %9s %8s %9s %8s %6s %9s\n' round side 'load<' 'load>' \
  wall_s step_ms capture_ms call_ms write_ms switch_ms wal_MB steps B/row
for ((round = 1; round <= rounds; round++)); do
  for side in old new; do
    if [ $side = old ]; then build=$1; else build=$2; fi
    # A run that ends for a full disk measures the freeing under no room, not the conversion.
    free=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
    [ "$free" -gt 5000000 ] || { echo "under 5 GB free in $work" >&2; exit 1; }
    # A folder of its own each run: the file is written anew, and a log or index left by the
    # other build must not be what this one opens.
    scratch="$work/$side-$round"
    mkdir "$scratch"
    before=$(load)
    KELVO_BENCH_DIR="$scratch" taskset -c "$cpus" "$build/bench/kelvo_bench" \
      --benchmark_filter="^BM_ScreenshotStepConversion/$rows/$edited/" \
      --benchmark_out="$work/$side-$round.json" --benchmark_out_format=json >/dev/null
    after=$(load)
    rm -rf "$scratch"
    python3 - "$work/$side-$round.json" "$round" "$side" "$before" "$after" <<'PY' | tee -a "$work/rows"
import json, sys
path, round_, side, before, after = sys.argv[1:]
run = json.load(open(path))["benchmarks"][0]
if run.get("error_occurred"):
    sys.exit(f"{side} round {round_}: {run.get('error_message')}")
# A figure the run did not give (no switch) is nan.
get = lambda name: run.get(name, float("nan"))
print(f"{round_:<5} {side:<4} {before:>6} {after:>6} {run['real_time']:>8.1f} "
      f"{run['longest_step_ms']:>9.1f} {run['longest_capture_ms']:>10.1f} "
      f"{run['longest_call_ms']:>9.1f} {get('longest_write_ms'):>8.1f} {get('switch_ms'):>9.1f} "
      f"{run['largest_wal_MB']:>8.1f} {run['steps']:>6.0f} "
      f"{run['bytes_per_screenshot_after']:>9.0f}")
# Each stage's steps, longest hold of the write lock, steps over 150 ms and longest call.
stages = [(name[:-len("_steps")], run[name]) for name in run if name.endswith("_steps")
          and name != "steps" and run[name] > 0]
if stages:
    print("      " + "  ".join(f"{stage} {steps:.0f}/{run[stage + '_longest_ms']:.0f}ms/"
                               f"{run[stage + '_over_150ms']:.0f}/"
                               f"{run[stage + '_longest_call_ms']:.0f}ms"
                               for stage, steps in stages))
# The first step of each repair: at the open, during the conversion, after it.
repairs = [name[len("repair_"):-len("_first_ms")] for name in run
           if name.startswith("repair_") and name.endswith("_first_ms")]
if repairs:
    print("      first repair steps " + "  ".join(
        f"{when} {run['repair_' + when + '_first_ms']:.0f}ms/"
        f"{run['repair_' + when + '_first_call_ms']:.0f}ms" for when in repairs))
PY
  done
done
python3 - "$work/rows" <<'PY'
import statistics, sys
names = ["wall_s", "step_ms", "capture_ms", "call_ms", "write_ms", "switch_ms", "wal_MB", "steps",
         "B/row"]
runs = {}
for line in open(sys.argv[1]):
    fields = line.split()
    if not fields or not fields[0].isdigit():
        continue  # a run's stages
    runs.setdefault(fields[1], []).append([float(v) for v in fields[4:]])
print(f"\n{'median':<12} {'old':>10} {'new':>10} {'new/old':>8}")
for i, name in enumerate(names):
    old = statistics.median(r[i] for r in runs["old"])
    new = statistics.median(r[i] for r in runs["new"])
    print(f"{name:<12} {old:>10.1f} {new:>10.1f} {new / old if old else float('nan'):>8.3f}")
PY
