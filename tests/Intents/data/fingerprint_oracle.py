# Reads one JSON entry a line (uniqueID, title, subtitle, text, keywords, date, thumbPath) and
# prints the fingerprint an independent reading of the rule gives: SHA-256 over the fields,
# each followed by a NUL byte, the first 12 bytes in lower-case hexadecimal.
import hashlib
import json
import sys

for line in sys.stdin:
    entry = json.loads(line)
    digest = hashlib.sha256()
    seconds = int(float(entry["date"]))  # truncates toward zero
    fields = [
        entry["uniqueID"],
        entry["title"],
        entry["subtitle"],
        entry["text"],
        ",".join(entry["keywords"]),
        str(seconds),
        entry["thumbPath"] or "",
    ]
    for field in fields:
        digest.update(field.encode("utf-8"))
        digest.update(b"\0")
    print(digest.digest()[:12].hex())
