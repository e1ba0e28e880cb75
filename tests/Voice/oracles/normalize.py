"""Steps 2 to 12 of the spoken normal form, written apart from the C++ one.

Reads JSON lines {"t": text} on standard input, where the text has already been folded (case,
diacritics, width) and lower-cased, and prints one JSON line {"n": normal form} for each.
Uses only the standard library: `re` and `unicodedata` (the interpreter's Unicode tables).
"""
import json
import re
import sys
import unicodedata

# ICU's \s is the White_Space property: these controls and every Z character. Python's own \s
# differs (it takes \x1c-\x1f and leaves out nothing ICU has), so it is spelled out.
_Z = "".join(
    chr(c) for c in range(0x110000) if unicodedata.category(chr(c)).startswith("Z")
)
WS = "[" + re.escape("\t\n\x0b\x0c\r\x85" + _Z) + "]"

CURRENCIES = [(r"\$", "dollars"), ("\u20ac", "euros"), ("\u00a3", "pounds"), ("\u00a5", "yen")]

SPELLINGS = [
    (" wi fi ", " wifi "), (" why fi ", " wifi "), (" wy fi ", " wifi "),
    (" blue tooth ", " bluetooth "), (" do not disturb ", " dnd "), (" dont disturb ", " dnd "),
    (" maximise ", " maximize "), (" centre ", " center "), (" colour ", " color "),
    (" full screen ", " fullscreen "), (" screen shots ", " screenshots "),
    (" screen shot ", " screenshot "), (" mike ", " mic "), (" mikes ", " mics "),
    (" night shift ", " nightshift "), (" keep alive ", " keep awake "),
    (" screen saver ", " screensaver "), (" scratch pad ", " scratchpad "), (" q r ", " qr "),
    (" qr code ", " qrcode "),
]

FILLERS = {"um", "uh", "uhm", "umm", "er", "erm", "hmm"}

LEADING = [p.split("+") for p in [
    "hey+kelvo", "ok+kelvo", "okay+kelvo", "hey", "okay", "ok", "so", "alright", "please",
    "can+you", "could+you", "would+you", "will+you", "i+want+to", "i+wanna", "i+would+like+to",
    "id+like+to", "lets", "go+ahead+and", "just", "quickly", "now"]]
TRAILING = [p.split("+") for p in [
    "please", "for+me", "right+now", "now", "thanks", "thank+you", "thankyou"]]


def normal(t):
    t = re.sub(r"(\d),(?=\d{3}(?!\d))", r"\1", t)
    t = re.sub(r"(\d)\.(\d)", r"\1 point \2", t)
    for sign, word in CURRENCIES:
        t = re.sub(sign + WS + r"?(\d+(?: point \d+)?)", r"\1 " + word, t)
    t = t.replace("%", " percent")
    t = t.replace("\u2019", "").replace("'", "")
    t = "".join(c if unicodedata.category(c)[0] in "LMN" else " " for c in t)
    t = " " + " ".join(w for w in t.split(" ") if w) + " "
    for old, new in SPELLINGS:
        t = t.replace(old, new)
    words = [w for w in t.split(" ") if w and w not in FILLERS]
    while words:
        removed = False
        for phrase in LEADING:
            if words[: len(phrase)] == phrase and len(words) > len(phrase):
                del words[: len(phrase)]
                removed = True
        for phrase in TRAILING:
            if words[len(words) - len(phrase):] == phrase and len(words) > len(phrase):
                del words[len(words) - len(phrase):]
                removed = True
        if not removed:
            break
    return " ".join(words)


for line in sys.stdin:
    if line.strip():
        print(json.dumps({"n": normal(json.loads(line)["t"])}))
