#!/usr/bin/env bash
# Times fzf --filter over the launcher benchmark's 5,000 app names (title and keywords on one
# line), the same queries as BM_BestOver5000Apps, as a baseline for FuzzyMatch.best.
# Usage: bench/fuzzy-baseline.sh path/to/kelvo_bench
set -euo pipefail
bench=${1:?usage: $0 path/to/kelvo_bench}
command -v fzf >/dev/null || { echo "fzf is not installed (scripts/setup.sh --test installs it)" >&2; exit 1; }
names=$(mktemp)
trap 'rm -f "$names"' EXIT
KELVO_BENCH_NAMES="$names" "$bench" --benchmark_filter='BM_BestOver5000Apps/0$' \
  --benchmark_min_time=0.01 >/dev/null 2>&1
# The empty query shows what start-up and reading the names alone cost.
for query in "" s saf vsc "studio code" gchr cafe; do
  runs=30
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do fzf --filter "$query" <"$names" >/dev/null || true; done
  end=$(date +%s%N)
  awk -v q="$query" -v ns=$((end - start)) -v n=$runs \
    'BEGIN { printf "fzf --filter %-12s %6.2f ms per run (process start included)\n", "\"" q "\"", ns / n / 1e6 }'
done
