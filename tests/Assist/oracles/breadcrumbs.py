"""Breadcrumbs of generated menu paths in the order Python's sorted() gives them after
canonical composition: code-point order of the NFC strings.

Prints one JSON object: {"paths": [[component, ...], ...], "sorted": [breadcrumb, ...]}, each
breadcrumb being the path followed by the title "Export", joined by " \u203a ".
"""
import json
import random
import sys
import unicodedata

PIECES = [
    "File", "file", "Edit", "Éditer", "E\u0301diter", "e\u0301", "é", "Ａ", "A", "a", "Z",
    "\U0001D538", "\U0001F600", "\uFB01", "\u1100\u1161", "가", "中", "Ω", "ж", "ß", " ", "_",
    "\u00A0", "\uFFFD", "\U00010000",
]


def main():
    rng = random.Random(int(sys.argv[1]) if len(sys.argv) > 1 else 19)
    paths = []
    for _ in range(300):
        path = [
            "".join(rng.choice(PIECES) for _ in range(rng.randint(1, 3)))
            for _ in range(rng.randint(0, 2))
        ]
        paths.append(path)
    crumbs = [unicodedata.normalize("NFC", " \u203a ".join(p + ["Export"])) for p in paths]
    print(json.dumps({"paths": paths, "sorted": sorted(crumbs)}))


main()
