#!/usr/bin/env bash
# Installs what building, testing and running Kelvo's core needs, and only what is missing.
# Debian packages come from apt (as root, or through sudo); the test-only npm tools are
# pinned by tests/mcp-client/package-lock.json.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  g++ cmake ninja-build ccache pkg-config git python3 sqlite3 util-linux strace openssl
  libsqlite3-dev libicu-dev libssl-dev libcurl4-openssl-dev zlib1g-dev
  nlohmann-json3-dev libplist-dev
  libgtest-dev libgmock-dev libbenchmark-dev rapidjson-dev libsimdjson-dev
  clang-14 libclang-rt-14-dev clang-format
  libpng-dev libjpeg62-turbo-dev libheif-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core
  libcld2-dev libphonenumber-dev
  pngcheck libimage-exiftool-perl libheif-examples python3-icu fzf unicode-data
  units qalc
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The official MCP client the end-to-end tests drive, at the versions the lockfile pins.
if [ -f tests/mcp-client/package-lock.json ]; then
  # A copy of the lockfile inside node_modules records what the last install installed.
  stamp=tests/mcp-client/node_modules/.kelvo-installed-lock.json
  if ! cmp -s tests/mcp-client/package-lock.json "$stamp"; then
    (cd tests/mcp-client && npm ci --no-audit --no-fund --loglevel=error)
    cp tests/mcp-client/package-lock.json "$stamp"
  fi
fi

# A system user whose name is longer than eight letters: the process list's tests run a
# program under it to check that such names are not cut short. Created once, never removed.
if ! id -u kelvotestuser >/dev/null 2>&1; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO useradd -M -r kelvotestuser
fi
