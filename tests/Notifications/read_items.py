#!/usr/bin/env python3
# Reads notification items as JSON lines from stdin and prints, per line, the arrival as Unix
# seconds, the snooze time (or "-"), the id, the optional texts (or "-") and the flag.
import json
import sys

for line in sys.stdin:
    item = json.loads(line)
    snoozed = item.get("snoozedUntil")
    print(
        "%r|%s|%s|%s|%s|%s"
        % (
            item["receivedAt"] + 978307200,
            "-" if snoozed is None else repr(snoozed + 978307200),
            item["id"],
            item.get("bundleID", "-"),
            item.get("subtitle", "-"),
            "true" if item["redacted"] else "false",
        )
    )
