"""Splits addresses with the standard library's URL parser, written apart from the C++ one.

Reads JSON lines {"url": text} on standard input and prints one JSON line for each: the scheme,
network location, path (as written and percent-decoded), fragment, and the query decoded by
parse_qs into lists of values per name.
"""
import json
import sys
from urllib.parse import parse_qs, unquote, urlsplit

for line in sys.stdin:
    if not line.strip():
        continue
    parts = urlsplit(json.loads(line)["url"])
    print(json.dumps({
        "scheme": parts.scheme,
        "netloc": parts.netloc,
        "path": parts.path,
        "decodedPath": unquote(parts.path, errors="strict"),
        "query": parse_qs(parts.query, keep_blank_values=True, strict_parsing=bool(parts.query),
                          errors="strict"),
        "fragment": parts.fragment,
    }))
