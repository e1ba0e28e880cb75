# Writes dock_click_normalize.csv: Dock locations and their comparable form, computed with
# the standard library apart from the C++ code. A plain path is unquoted once; the path of a
# "file://" URL that is valid RFC 3986 is unquoted, stripped of trailing slashes and unquoted
# again; an invalid URL loses its "file://" and counts as a plain path. An unquote only
# counts when every "%" starts an escape and the bytes decode as strict UTF-8; otherwise the
# text stays as it is. Columns: the input and the expected output, as hex of their UTF-8.
#
#   python3 tests/Switcher/dock_click_oracle.py > tests/Switcher/dock_click_normalize.csv
import random
import re
import string
import sys
from urllib.parse import unquote, urlsplit

BAD_ESCAPE = re.compile(r"%(?![0-9A-Fa-f]{2})")
UNRESERVED = set(string.ascii_letters + string.digits + "-._~")
SUB_DELIMS = set("!$&'()*+,;=")
PCHAR = UNRESERVED | SUB_DELIMS | set(":@")


def strict_unquote(text):
    if BAD_ESCAPE.search(text):
        return None
    try:
        return unquote(text, errors="strict")
    except UnicodeDecodeError:
        return None


def valid_part(text, allowed):
    i = 0
    while i < len(text):
        c = text[i]
        if c == "%":
            if not re.match(r"%[0-9A-Fa-f]{2}", text[i:i + 3]):
                return False
            i += 3
            continue
        if ord(c) < 0x80 and c not in allowed:
            return False
        i += 1
    return True


def valid_file_url(text):
    # Only URLs of the form "file://" + "/..." are checked here, so the authority is empty.
    rest = text[len("file://"):]
    rest, _, fragment = rest.partition("#") if "#" in rest else (rest, "", None)
    if fragment is not None and not valid_part(fragment, PCHAR | set("/?")):
        return False
    rest, _, query = rest.partition("?") if "?" in rest else (rest, "", None)
    if query is not None and not valid_part(query, PCHAR | set("/?")):
        return False
    return valid_part(rest, PCHAR | set("/"))


def strip_slashes(text):
    while len(text) >= 2 and text.endswith("/"):
        text = text[:-1]
    return text


def normalize(text):
    if text.startswith("file://"):
        if text[len("file://"):].startswith("/") and valid_file_url(text):
            path = urlsplit(text).path
            decoded = strict_unquote(path)
            text = decoded if decoded is not None else path
        else:
            text = text[len("file://"):]
    text = strip_slashes(text)
    decoded = strict_unquote(text)
    return decoded if decoded is not None else text


PIECES = ["a", "B", "Notes", ".app", "/", "/", "//", " ", "-", "~", ":", "@", "+", "é", "日",
          "%20", "%2F", "%2f", "%25", "%2520", "%252F", "%41", "%C3%A9", "%E6%97%A5",
          "%F0%9F%98%80", "%", "%4", "%zz", "%FF", "%C3", "%C0%AF", "%ED%A0%80", "%00",
          "?", "#", "%3F", "%23"]

FIXED = ["", "/", "//", "file://", "file:///", "file:////", "/Applications/Safari.app/",
         "file:///Applications/Safari.app/", "file:///Applications/My%20App.app/",
         "/Applications/My%20App.app", "/Applications/My App.app", "/100%", "/a%zz%20",
         "file:///a%252F/", "file:///a%2F", "file:///a b/", "file:///a%FF/", "file:///caf%C3%A9",
         "file:///x?q=%20#frag", "file:///%25zz", "Notes.app", "file:relative"]


def main():
    rng = random.Random(20261215)
    inputs = list(FIXED)
    while len(inputs) < 1200:
        body = "".join(rng.choice(PIECES) for _ in range(rng.randint(1, 8)))
        if rng.random() < 0.5:
            inputs.append("file:///" + body.lstrip("/"))
        else:
            inputs.append("/" + body)
    out = sys.stdout
    out.write("input,normalized\n")
    for text in inputs:
        out.write("%s,%s\n" % (text.encode("utf-8").hex(), normalize(text).encode("utf-8").hex()))


main()
