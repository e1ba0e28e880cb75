#!/usr/bin/env bash
# The main job: builds kelvo-mcp (Release, in build/release) and drives a short MCP session
# with it over stdio, printing each request and each reply.
#
#   scripts/run.sh [data-folder]
#
# Without a data folder the session runs against a temporary sample one (scripts/sample-data.sh),
# whose memory is built from its screenshots (tests/tools/kelvo-memory-data --from-screenshots).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
echo "== building kelvo-mcp (Release, build/release)"
mkdir -p build/release
if ! { cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF -DKELVO_SAMPLE_TOOLS=ON &&
       cmake --build build/release --target kelvo-mcp kelvo-memory-data; } >build/release/run-build.log 2>&1; then
  cat build/release/run-build.log >&2
  exit 1
fi
mcp="$PWD/build/release/kelvo-mcp"

scratch="$(mktemp -d "${TMPDIR:-/tmp}/kelvo-run.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
data_dir="${1:-$(scripts/sample-data.sh "$scratch/data")}"
mkdir -p "$data_dir"
if [ $# -eq 0 ]; then
  # Only the sample folder gets a memory made here; a folder of the user's is read as it is.
  memory="$(build/release/tests/tools/kelvo-memory-data "$data_dir" --from-screenshots)"
  echo "== $memory"
fi
echo "== kelvo-mcp $("$mcp" --version | cut -d' ' -f2) on data folder $data_dir"

# The preferences of the session stay in the scratch folder, away from the user's own.
coproc MCP { KELVO_PREFERENCES_DIR="$scratch" exec "$mcp" --data-dir "$data_dir"; }
to_server=${MCP[1]}
from_server=${MCP[0]}

# Sends one message; when it carries an id, waits for and prints the reply.
exchange() {
  local message="$1"
  echo "-> $message"
  echo "$message" >&"$to_server"
  if [[ "$message" == *'"id":'* ]]; then
    local reply
    if ! IFS= read -r -t 10 reply <&"$from_server"; then
      echo "!! no reply within 10 s" >&2
      exit 1
    fi
    echo "<- $reply"
    last_reply="$reply"
  fi
}

exchange '{"jsonrpc":"2.0","id":1,"method":"initialize","params":{"protocolVersion":"2025-11-25","capabilities":{},"clientInfo":{"name":"run.sh","version":"1.0"}}}'
exchange '{"jsonrpc":"2.0","method":"notifications/initialized"}'
exchange '{"jsonrpc":"2.0","id":2,"method":"ping"}'
exchange '{"jsonrpc":"2.0","id":3,"method":"tools/list"}'
tools_reply="$last_reply"
if [[ "$tools_reply" == *'"name":"search_screenshots"'* ]]; then
  exchange '{"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"search_screenshots","arguments":{"query":"invoice","limit":3}}}'
fi
if [[ "$tools_reply" == *'"name":"recent_clipboard"'* ]]; then
  exchange '{"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"recent_clipboard","arguments":{"limit":3}}}'
  exchange '{"jsonrpc":"2.0","id":6,"method":"tools/call","params":{"name":"get_snippets","arguments":{}}}'
fi
if [[ "$tools_reply" == *'"name":"search_memory"'* ]]; then
  # Asked in other words than the sample invoice link's: found by meaning alone.
  exchange '{"jsonrpc":"2.0","id":7,"method":"tools/call","params":{"name":"search_memory","arguments":{"query":"billing statement","limit":3}}}'
fi

exec {to_server}>&-
status=0
wait "$MCP_PID" || status=$?
echo "== session over: kelvo-mcp exited with status $status"
exit "$status"
