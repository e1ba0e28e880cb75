#!/usr/bin/env bash
# Runs the MCP SDK client test. A missing node or missing node_modules is a failure, never a
# skip: scripts/setup.sh --test installs both.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if ! command -v node >/dev/null 2>&1; then
  echo "FAIL: node is not installed; run scripts/setup.sh --test" >&2
  exit 1
fi
if [ ! -d "$here/node_modules/@modelcontextprotocol/sdk" ]; then
  echo "FAIL: $here/node_modules lacks @modelcontextprotocol/sdk; run scripts/setup.sh --test" >&2
  exit 1
fi
exec node "$here/client-test.mjs" "$@"
