#!/bin/sh
# Writes the binary form of each XML window-list fixture with plistutil (libplist-utils).
set -e
cd "$(dirname "$0")"
for xml in window-list*.xml; do
  plistutil -i "$xml" -o "${xml%.xml}.bplist" -f bin
done
