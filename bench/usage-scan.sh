#!/usr/bin/env bash
# First-scan throughput of Claude Code logs next to `cat` reading the same files and next to
# the ccusage counter (the pinned test tool of tests/mcp-client), with peak memory; then the
# rescan and append benchmarks. Usage: bench/usage-scan.sh BUILD_DIR [CORPUS_MB]
# BUILD_DIR is a Release build with kelvo_bench. The corpus is generated once into
# $KELVO_USAGE_CORPUS (default /tmp/kelvo-usage-corpus) and kept for later runs.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:?usage: $0 BUILD_DIR [CORPUS_MB]}"
export KELVO_USAGE_CORPUS="${KELVO_USAGE_CORPUS:-/tmp/kelvo-usage-corpus}"
export KELVO_USAGE_CORPUS_MB="${2:-1024}"
export KELVO_USAGE_BIG_MB="${KELVO_USAGE_BIG_MB:-500}"
ccusage="$here/tests/mcp-client/node_modules/.bin/ccusage"
[ -x "$ccusage" ] || { echo "FAIL: ccusage missing; run scripts/setup.sh" >&2; exit 1; }

"$build/bench/kelvo_bench" --benchmark_filter='UsageScan_FirstScan' --benchmark_counters_tabular=true
mapfile -t logs < <(find "$KELVO_USAGE_CORPUS/projects" -name '*.jsonl')
bytes=$(cat "${logs[@]}" | wc -c)
echo "corpus: ${#logs[@]} files, $bytes bytes (page cache warm)"
for tool in cat ccusage; do
  if [ "$tool" = cat ]; then
    cmd=(cat "${logs[@]}")
  else
    cmd=(env TZ=UTC CLAUDE_CONFIG_DIR="$KELVO_USAGE_CORPUS" node "$ccusage" daily --json --offline)
  fi
  /usr/bin/time -f "%e %M" -o /tmp/kelvo-usage-time "${cmd[@]}" > /dev/null
  read -r seconds kilobytes < /tmp/kelvo-usage-time
  awk -v t="$tool" -v s="$seconds" -v b="$bytes" -v k="$kilobytes" \
    'BEGIN { printf "%-8s %8.2f s %10.1f MB/s %8.1f MB peak\n", t, s, b / 1048576 / s, k / 1024 }'
done
"$build/bench/kelvo_bench" --benchmark_filter='UsageScan_(NoChange|AppendOneLine)' \
  --benchmark_counters_tabular=true
