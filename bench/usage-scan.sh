#!/usr/bin/env bash
# First-scan throughput of Claude Code logs next to `cat` reading the same files and next to
# the ccusage counter (the pinned test tool of tests/mcp-client), with processor time and
# peak memory; then the rescan and append benchmarks. Usage: bench/usage-scan.sh BUILD_DIR
# [CORPUS_MB]. BUILD_DIR is a Release build with kelvo_bench. The corpus is generated once
# into $KELVO_USAGE_CORPUS (default /tmp/kelvo-usage-corpus) and kept for later runs.
# On a shared machine wall times swell with the load; processor times hold better.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: $0 BUILD_DIR [CORPUS_MB]}"
export KELVO_USAGE_CORPUS="${KELVO_USAGE_CORPUS:-/tmp/kelvo-usage-corpus}"
export KELVO_USAGE_CORPUS_MB="${2:-1024}"
export KELVO_USAGE_BIG_MB="${KELVO_USAGE_BIG_MB:-500}"
ccusage="$here/tests/mcp-client/node_modules/.bin/ccusage"
[ -x "$ccusage" ] || { echo "FAIL: ccusage missing; run scripts/setup.sh --test" >&2; exit 1; }
bench="$build/bench/kelvo_bench"
timing="$(mktemp)"
trap 'rm -f "$timing"' EXIT

# Generates the corpus when missing; later runs find it in the page cache.
"$bench" --benchmark_filter='UsageScan_FirstScan/1/' > /dev/null
mapfile -t logs < <(find "$KELVO_USAGE_CORPUS/projects" -name '*.jsonl')
bytes=$(cat "${logs[@]}" | wc -c)
echo "corpus: ${#logs[@]} files, $bytes bytes (page cache warm); load: $(cut -d' ' -f1-3 /proc/loadavg)"

# One line per tool: wall seconds, MB/s over the wall time, processor seconds, peak memory.
measure() {
  local name="$1"
  shift
  /usr/bin/time -f "%e %U %S %M" -o "$timing" "$@" > /dev/null
  read -r seconds user system kilobytes < "$timing"
  awk -v t="$name" -v s="$seconds" -v u="$user" -v y="$system" -v b="$bytes" -v k="$kilobytes" \
    'BEGIN { printf "%-16s %7.2f s wall %9.1f MB/s %7.2f s cpu %8.1f MB peak\n",
             t, s, b / 1048576 / s, u + y, k / 1024 }'
}
measure cat cat "${logs[@]}"
measure cat cat "${logs[@]}"
measure ccusage env TZ=UTC CLAUDE_CONFIG_DIR="$KELVO_USAGE_CORPUS" node "$ccusage" daily --json --offline
# The scan benchmark's own figures: time of one scan, its processor time over all threads
# (cpu_s) and the process's peak memory; each variant in a process of its own.
for variant in 1 4 0; do
  "$bench" --benchmark_filter="UsageScan_FirstScan/$variant/" --benchmark_counters_tabular=true |
    grep '^UsageScan'
done
"$bench" --benchmark_filter='UsageScan_(NoChange|AppendOneLine)' --benchmark_counters_tabular=true
