"""Expected AssistText.words of generated labels, from Python's own Unicode database.

Prints one JSON object per line: {"label": text, "words": [word, ...]}. The labels mix Latin,
Greek, Cyrillic and CJK letters, digits of several scripts, separators and combining marks.
Only characters assigned in Python's database are used, and none with Other_Alphabetic (such
as U+0345), so that "letter" is exactly isalpha() or a letter number (Nl).
"""
import json
import random
import sys
import unicodedata


def assigned(lo, hi):
    return [chr(c) for c in range(lo, hi + 1) if unicodedata.category(chr(c)) != "Cn"]


def letters(lo, hi):
    return [c for c in assigned(lo, hi) if unicodedata.category(c)[0] == "L"]


POOLS = {
    "latin": [chr(c) for c in range(ord("A"), ord("Z") + 1)]
    + [chr(c) for c in range(ord("a"), ord("z") + 1)]
    + letters(0x00C0, 0x024F),
    "greek": letters(0x0370, 0x03FF),
    "cyrillic": letters(0x0400, 0x04FF),
    "cjk": assigned(0x4E00, 0x4E80) + letters(0x3041, 0x3096) + letters(0x30A1, 0x30FC),
    "digits": list("0123456789")
    + assigned(0x0660, 0x0669)
    + assigned(0xFF10, 0xFF19)
    + assigned(0x2160, 0x216B)
    + assigned(0x2170, 0x217B)
    + ["\u00B2", "\u00B3", "\u00BD"],
    "separators": list(" _-/#.:()\t,"),
    "marks": [c for c in assigned(0x0300, 0x036F) if c != "\u0345"] + assigned(0x0483, 0x0487),
}
WEIGHTS = {"latin": 6, "greek": 2, "cyrillic": 2, "cjk": 2, "digits": 3, "separators": 2, "marks": 1}


def clusters(text):
    out = []
    for ch in text:
        extends = unicodedata.category(ch) in ("Mn", "Me")
        if out and extends and unicodedata.category(out[-1][-1]) != "Cc":
            out[-1] += ch
        else:
            out.append(ch)
    return out


def is_letter(c):
    return c.isalpha() or unicodedata.category(c) == "Nl"


def is_number(c):
    return unicodedata.category(c)[0] == "N"


def words(text):
    spaced = ""
    previous = None
    for cluster in clusters(text):
        c = cluster[0]
        if previous is not None and (
            (previous.islower() and c.isupper()) or (is_letter(previous) and is_number(c))
        ):
            spaced += " "
        spaced += cluster
        previous = c
    out, current = [], ""
    for ch in spaced.lower():
        if unicodedata.category(ch)[0] in "LMN":
            current += ch
        elif current:
            out.append(current)
            current = ""
    if current:
        out.append(current)
    return out


def main():
    rng = random.Random(int(sys.argv[1]) if len(sys.argv) > 1 else 19)
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 3000
    names = list(POOLS)
    weights = [WEIGHTS[n] for n in names]
    for _ in range(count):
        label = "".join(
            rng.choice(POOLS[rng.choices(names, weights)[0]]) for _ in range(rng.randint(0, 14))
        )
        print(json.dumps({"label": label, "words": words(label)}))


main()
