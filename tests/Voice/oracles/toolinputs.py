"""Tool-call inputs, valid and invalid, made from the voice tools' own input schemas.

Reads the tool definitions (a JSON array) on standard input and prints one JSON array of
samples {"tool", "text", "expect"}: "text" is the input as JSON text (so 55.0 keeps its
fraction), "expect" says how the schema and the reader of tool calls should judge it:
"same" (both accept or both refuse), "schemaOnly" (the schema accepts what the reader
refuses: blank or over-long texts, a zero volume step, a question task without its
question, a site with no address) or "readerOnly" (the reader accepts what the schema
refuses: enumerated texts with outer blanks, a wrong kind in an optional field, extra keys).
Written apart from the C++ reader; uses only the standard library.
"""
import json
import sys

LIMITS = {("type_text", "text"): 4000, ("post_slack", "message"): 4000, ("draft_email", "body"): 8000}
WRONG_KINDS = {
    "string": [5, True, None, [], {}],
    "integer": ["5", True, None, 5.5, [], {}],
    "boolean": [1, 0, "true", None, []],
}


def good(tool, name, prop):
    if "enum" in prop:
        return prop["enum"][0]
    kind = prop["type"]
    if kind == "integer":
        return prop["maximum"] if prop["minimum"] <= 0 <= prop["maximum"] else prop["minimum"]
    if kind == "boolean":
        return True
    return "github" if tool == "open_website" else "Slack"


def base(tool, schema):
    props = schema["properties"]
    return {n: good(tool, n, props[n]) for n in schema["required"]}


def samples(tool):
    name = tool["name"]
    schema = tool["input_schema"]
    props = schema["properties"]
    required = schema["required"]
    out = []

    def add(value, expect, text=None):
        out.append({"tool": name, "text": text if text is not None else json.dumps(value),
                    "expect": expect})

    b = base(name, schema)
    add(b, "same")
    add(None, "same", "[]")
    add(None, "same", "5")
    add(None, "same", '"text"')
    full = dict(b)
    for n, p in props.items():
        if n not in full:
            full[n] = good(name, n, p)
    add(full, "same")
    add(dict(b, extra=1), "readerOnly")
    for n in required:
        missing = {k: v for k, v in b.items() if k != n}
        add(missing, "same")
    for n, p in props.items():
        optional = n not in required
        for wrong in WRONG_KINDS[p["type"]]:
            add(dict(full, **{n: wrong}), "readerOnly" if optional else "same")
        if p["type"] == "integer":
            lo, hi = p["minimum"], p["maximum"]
            for v in (lo, hi):
                add(dict(b, **{n: v}), "schemaOnly" if (name, v) == ("change_volume", 0) else "same")
            add(dict(b, **{n: lo - 1}), "same")
            add(dict(b, **{n: hi + 1}), "same")
            add(dict(b, **{n: float(hi)}), "same")  # written "100.0"
            add(dict(b, **{n: lo + 0.5}), "same")
            if lo <= 0 <= hi:
                add(dict(b, **{n: 0}), "schemaOnly" if name == "change_volume" else "same")
        if p["type"] == "boolean":
            add(dict(b, **{n: False}), "same")
        if p["type"] == "string" and "enum" in p:
            for v in p["enum"]:
                case = dict(b, **{n: v})
                if name == "ask_about_screen" and v == "question":
                    add(case, "schemaOnly")
                    add(dict(case, question="why"), "same")
                else:
                    add(case, "same")
                # A question task still needs its question, padded or not.
                padded = "same" if (name, v) == ("ask_about_screen", "question") else "readerOnly"
                add(dict(b, **{n: " " + v + "\t"}), padded)
                add(dict(b, **{n: "\n" + v}), padded)
                add(dict(b, **{n: v.upper()}), "same")
            add(dict(b, **{n: "nope"}), "same")
        if p["type"] == "string" and "enum" not in p:
            limit = LIMITS.get((name, n), 200)
            long_text = (name, n) in LIMITS
            blank = "schemaOnly" if not optional else "same"
            add(dict(full, **{n: "   "}), blank)
            add(dict(full, **{n: ""}), blank)
            # The blank test of a message or a mail body leaves line breaks in.
            spaces_only = long_text and name != "type_text"
            add(dict(full, **{n: "\t \n"}), "same" if spaces_only else blank)
            # User-perceived characters: "e" and a combining accent count as one.
            if name != "open_website":
                add(dict(full, **{n: "e\u0301" * limit}), "same")
            add(dict(full, **{n: "e\u0301" * (limit + 1)}), "schemaOnly" if not optional else "same")
            padded = " Slack " if name != "open_website" else " github "
            add(dict(full, **{n: padded}), "same")
            if long_text:
                add(dict(full, **{n: "x" * (limit - 2) + "\n "}), "same")
            if name == "open_website":
                add(dict(full, **{n: "not a site at all"}), "schemaOnly")
                add(dict(full, **{n: "example.com"}), "same")
    return out


def main():
    tools = json.load(sys.stdin)
    result = []
    for tool in tools:
        result.extend(samples(tool))
    json.dump(result, sys.stdout)


main()
