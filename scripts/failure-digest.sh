#!/usr/bin/env bash
# Prints, for each entry a ctest run reports as failed, the lines of its output that say what
# failed (assertions, sanitizer reports, terminate) and its last lines.
# Usage: failure-digest.sh CTEST_OUTPUT LAST_TEST_LOG
set -uo pipefail
ctest_output="$1"
last_test_log="$2"

failed=$(sed -n '/The following tests FAILED:/,$p' "$ctest_output" |
  sed -n 's/^[[:space:]]*[0-9][0-9]* - \(.*\) (.*)$/\1/p')
[ -n "$failed" ] || exit 0

echo "== what failed, again"
while IFS= read -r name; do
  echo "---- $name"
  # One entry's output lies between its "Testing: NAME" line and the next "<end of output>".
  awk -v name="$name" '
    $0 ~ /^[0-9]+\/[0-9]+ Testing: / { ours = (substr($0, index($0, ": ") + 2) == name); next }
    ours && /^Output:$/ { getline; inside = 1; next }
    inside && /^<end of output>/ { inside = 0; ours = 0; next }
    inside { print }
  ' "$last_test_log" >"${TMPDIR:-/tmp}/kelvo-failed-entry.$$"
  grep -n -A6 -E 'Failure$|^\[  FAILED  \]|ERROR: [A-Za-z]+Sanitizer|runtime error:|terminate called|^SUMMARY: ' \
    "${TMPDIR:-/tmp}/kelvo-failed-entry.$$" | head -n 80
  echo "-- its last lines:"
  tail -n 25 "${TMPDIR:-/tmp}/kelvo-failed-entry.$$"
  echo
  rm -f "${TMPDIR:-/tmp}/kelvo-failed-entry.$$"
done <<<"$failed"
