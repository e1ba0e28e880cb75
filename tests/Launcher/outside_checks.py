#!/usr/bin/env python3
"""Checks the launcher's calculators against tools that know the answers independently:
GNU units for the unit table, python3's math, fractions and decimal for arithmetic and number
forms, qalc for a few functions, python3's zoneinfo and calendar, coreutils `date` and Node's
Intl for zones and dates.

    outside_checks.py <kelvo-calc>

Every case is generated from a fixed seed, so a failure reruns the same way. Exit status 0
when everything agrees, 1 with the disagreements on standard error otherwise.
"""
import calendar
import datetime as dt
import decimal
import json
import math
import os
import random
import subprocess
import sys
from zoneinfo import ZoneInfo

TOOL = sys.argv[1]
ENV = dict(os.environ, LC_ALL="C")
failures = []


def fail(what):
    failures.append(what)


def run(args, text):
    done = subprocess.run([TOOL] + args, input=text, capture_output=True, text=True, env=ENV,
                          check=True)
    return done.stdout.splitlines()


def answers(queries, now, zone):
    out = run(["answers", repr(float(now)), zone], "".join(q + "\n" for q in queries))
    return [json.loads(line)["answers"] for line in out]


def ask_many(cases):
    """The answers of (query, now, zone) triples, in one run of the tool."""
    text = "".join(f"{float(now)!r}\t{zone}\t{query}\n" for query, now, zone in cases)
    out = run(["answers-each"], text)
    if len(out) != len(cases):
        fail(f"answers-each: {len(out)} replies to {len(cases)} queries")
        return [[] for _ in cases]
    return [json.loads(line)["answers"] for line in out]


def close(a, b, rel):
    return a == b or abs(a - b) <= rel * max(abs(a), abs(b))


# ---- Units: GNU units, 15 digits ---------------------------------------------------------

GNU_NAMES = {
    "mm": "mm", "cm": "cm", "m": "m", "km": "km", "in": "inch", "ft": "ft", "yd": "yard",
    "mi": "mile", "nmi": "nauticalmile", "\u00b5m": "micrometer",
    "mg": "mg", "g": "g", "kg": "kg", "t": "tonne", "oz": "ounce", "lb": "pound",
    "st": "stone", "US ton": "shortton",
    "bit": "bit", "B": "byte", "KB": "1e3 byte", "MB": "1e6 byte", "GB": "1e9 byte",
    "TB": "1e12 byte", "PB": "1e15 byte", "KiB": "1024 byte", "MiB": "1024^2 byte",
    "GiB": "1024^3 byte", "TiB": "1024^4 byte", "Kbit": "1e3 bit", "Mbit": "1e6 bit",
    "Gbit": "1e9 bit",
    "ms": "ms", "s": "s", "min": "min", "h": "hour", "days": "day", "weeks": "week",
    "months": "gregorianyear/12", "years": "gregorianyear",
    "ml": "ml", "L": "liter", "tsp": "teaspoon", "tbsp": "tablespoon", "fl oz": "floz",
    "cups": "uscup", "pt": "uspint", "qt": "usquart", "gal": "usgallon", "m\u00b3": "m^3",
    "m/s": "m/s", "km/h": "km/hr", "mph": "mile/hr", "kn": "knot",
    "m\u00b2": "m^2", "km\u00b2": "km^2", "ft\u00b2": "ft^2", "acres": "acre",
    "ha": "hectare", "mi\u00b2": "mile^2",
}
GNU_BASE = {"length": "m", "mass": "kg", "data": "byte", "time": "s", "volume": "liter",
            "speed": "m/s", "area": "m^2"}


def gnu_units(pairs):
    """GNU units' answers to (have, want) pairs, in one run: it reads them as line pairs."""
    text = "".join(f"{have}\n{want}\n" for have, want in pairs)
    done = subprocess.run(["units", "-d", "15", "-t"], input=text, capture_output=True,
                          text=True, env=ENV)
    lines = done.stdout.splitlines()
    if len(lines) != len(pairs):
        fail(f"units: {len(lines)} answers to {len(pairs)} conversions: {done.stdout}")
        return [math.nan] * len(pairs)
    return [float(line) for line in lines]


def check_units():
    rows = [line.split("\t") for line in run(["units"], "")]
    if len(rows) != 63:
        fail(f"units: {len(rows)} units in the table, not 63")
    named = []
    for symbol, category, factor in rows:
        if category == "temperature":
            continue
        name = GNU_NAMES.get(symbol)
        if name is None:
            fail(f"units: no GNU units name for {symbol}")
            continue
        named.append((symbol, category, factor, name))
    said = gnu_units([(name, GNU_BASE[category]) for _, category, _, name in named])
    for (symbol, category, factor, _), expected in zip(named, said):
        if not close(float(factor), expected, 1e-9):
            fail(f"units: {symbol} is {factor} {GNU_BASE[category]}, GNU units says {expected}")
    # Temperatures convert by formula.
    temps = {"c": "tempC", "f": "tempF", "k": "tempK"}
    cases = [(v, a, b) for v in (-40, 0, 37.5, 100, 451) for a in temps for b in temps
             if a != b and not (a == "k" and v < 0)]
    got = answers([f"{v} {a} to {b}" for v, a, b in cases], 0, "UTC")
    said = gnu_units([(f"{temps[a]}({v})", temps[b]) for v, a, b in cases])
    for (v, a, b), ans, expected in zip(cases, got, said):
        if len(ans) != 1 or not close(float(ans[0]["copyText"]), expected, 1e-9):
            fail(f"units: {v} {a} to {b} gave {ans}, GNU units says {expected}")


# ---- Arithmetic: python3 math, 2,000 expressions -------------------------------------------

class Refused(Exception):
    pass


def py_pow(a, b):
    r = a ** b
    if isinstance(r, complex):
        raise Refused()
    return r


def py_round(x, n=None):
    if n is None:
        return math.copysign(math.floor(abs(x) + 0.5), x)
    scale = 10.0 ** n
    return math.copysign(math.floor(abs(x * scale) + 0.5), x * scale) / scale


def py_sum(*xs):
    s = 0.0
    for x in xs:
        s += x
    return s


ENVIRONMENT = {"math": math, "py_pow": py_pow, "py_round": py_round, "py_sum": py_sum}

UNARY = [("sqrt", "math.sqrt"), ("cbrt", "math.cbrt"), ("abs", "abs"), ("floor", "math.floor"),
         ("ceil", "math.ceil"), ("ln", "math.log"), ("log", "math.log10"), ("log2", "math.log2"),
         ("exp", "math.exp"), ("sin", "math.sin"), ("cos", "math.cos"), ("tan", "math.tan"),
         ("asin", "math.asin"), ("acos", "math.acos"), ("atan", "math.atan"),
         ("round", "py_round")]


def gen(rng, depth, in_call=False):
    """A (calculator text, python text) pair of one expression. Inside a function's
    parentheses a comma separates arguments, so no thousands separators are written there."""
    if depth <= 0 or rng.random() < 0.3:
        kind = rng.random()
        if kind < 0.5:
            n = rng.randint(0, 999)
            return str(n), f"{n}.0"
        if kind < 0.8:
            v = round(rng.uniform(0, 100), rng.randint(1, 4))
            return repr(v), repr(v)
        if kind < 0.9:
            n = rng.randint(1000, 9_999_999)
            return (f"{n}" if in_call else f"{n:,}"), f"{n}.0"
        c = rng.choice([("pi", "math.pi"), ("e", "math.e"), ("tau", "math.tau")])
        return c
    kind = rng.random()
    call = 0.45 <= kind < 0.85 or 0.92 <= kind < 0.96
    a, pa = gen(rng, depth - 1, in_call or call)
    if kind < 0.45:
        b, pb = gen(rng, depth - 1, in_call)
        op = rng.choice(["+", "-", "*", "/", "^", "mod"])
        if op == "^":
            return f"({a} ^ {b})", f"py_pow({pa}, {pb})"
        if op == "mod":
            return f"({a} mod {b})", f"math.fmod({pa}, {pb})"
        shown = op
        if op == "-" and rng.random() < 0.2:
            shown = "\u2212"
        if op == "*" and rng.random() < 0.2:
            shown = rng.choice(["\u00d7", "x", "times"])
        if op == "/" and rng.random() < 0.2:
            shown = "\u00f7"
        return f"({a} {shown} {b})", f"({pa} {op} {pb})"
    if kind < 0.75:
        name, py = rng.choice(UNARY)
        return f"{name}({a})", f"{py}({pa})"
    if kind < 0.85:
        b, pb = gen(rng, depth - 1, True)
        name, py = rng.choice([("min", "min"), ("max", "max"), ("sum", "py_sum"),
                               ("avg", "avg"), ("log", "log")])
        if name == "avg":
            return f"avg({a}, {b})", f"(py_sum({pa}, {pb}) / 2)"
        if name == "log":
            return f"log({a}, {b})", f"(math.log({pb}) / math.log({pa}))"
        return f"{name}({a}, {b})", f"{py}({pa}, {pb})"
    if kind < 0.92:
        n = rng.randint(0, 25)
        return f"{n}!", f"float(math.factorial({n}))"
    if kind < 0.96:
        n = rng.randint(0, 3)
        return f"round({a}, {n})", f"py_round({pa}, {n})"
    return f"(-{a})", f"(-{pa})"


class Overflowed(Exception):
    pass


def python_value(text):
    try:
        v = eval(text, ENVIRONMENT)  # generated above, never outside input
    except (ZeroDivisionError, ValueError, Refused):
        return None
    except OverflowError:
        # python3 stops at an intermediate overflow; the calculator carries IEEE's infinity on
        # and judges only the final value ("min(1, exp(1000))" is 1), so these are not compared.
        raise Overflowed()
    v = float(v)
    return v if math.isfinite(v) else None


def check_arithmetic():
    rng = random.Random(20241215)
    pairs = [gen(rng, rng.randint(1, 4)) for _ in range(2000)]
    pairs += [("1/0", "1.0/0.0"), ("sqrt(-1)", "math.sqrt(-1.0)"), ("log(0)", "math.log10(0.0)"),
              ("2^3^2", "py_pow(2.0, py_pow(3.0, 2.0))"), ("-2^2", "-py_pow(2.0, 2.0)"),
              ("7 \u2212 2", "7.0 - 2.0"), ("170!", "float(math.factorial(170))"),
              ("round(-2.5)", "py_round(-2.5)"), ("log(2, 8)", "math.log(8.0, 2.0)"),
              ("5 mod 0", "math.fmod(5.0, 0.0)")]
    got = run(["eval"], "".join(c + "\n" for c, _ in pairs))
    answered = 0
    for (calc, py), out in zip(pairs, got):
        try:
            expected = python_value(py)
        except Overflowed:
            continue
        if expected is None:
            if out != "none":
                fail(f"arithmetic: '{calc}' gave {out}, python3 refuses")
            continue
        answered += 1
        if out == "none" or not close(float(out), expected, 1e-12) and abs(expected) > 1e-300:
            fail(f"arithmetic: '{calc}' gave {out}, python3 says {expected!r}")
    if answered < 1000:
        fail(f"arithmetic: only {answered} of {len(pairs)} generated expressions had a value")

    # qalc agrees with the calculator only where their functions mean the same thing.
    expressions = ["sqrt(2)", "cbrt(27)", "cbrt(2)", "exp(2)", "sin(1)", "cos(2)", "tan(0.5)",
                   "asin(0.5)", "acos(0.25)", "atan(3)", "10!", "20!"]
    # One qalc run reads them all, one answer a line.
    done = subprocess.run(["qalc", "-t", "-f", "/dev/stdin"], input="\n".join(expressions) + "\n",
                          capture_output=True, text=True, env=ENV)
    said = done.stdout.splitlines()
    if len(said) != len(expressions):
        fail(f"arithmetic: qalc gave {len(said)} answers to {len(expressions)}: {done.stdout}")
        said = ["nan"] * len(expressions)
    outs = run(["eval"], "".join(e + "\n" for e in expressions))
    for expression, line, out in zip(expressions, said, outs):
        expected = float(line.strip().replace(",", "").replace("\u2212", "-"))
        if out == "none" or not close(float(out), expected, 1e-9):
            fail(f"arithmetic: '{expression}' gave {out}, qalc says {expected}")


# ---- Number forms: python3 decimal, 10,000 doubles -----------------------------------------

def rounded(x, places=None, significant=None):
    d = decimal.Decimal(repr(x))
    exponent = -places
    if significant is not None and d != 0:
        exponent = max(exponent, d.adjusted() - significant + 1)
    return d.quantize(decimal.Decimal(1).scaleb(exponent), rounding=decimal.ROUND_HALF_EVEN)


def trimmed(text):
    if "." in text:
        text = text.rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def expected_number(x):
    if x == 0:
        return "0"
    if abs(x) >= 1e15 or abs(x) < 1e-6:
        return "%.6g" % x
    return trimmed("{:,f}".format(rounded(x, 6 if abs(x) >= 1 else 10)))


def expected_plain(x, n):
    if x == 0:
        return "0"
    if abs(x) >= 1e15 or abs(x) < 1e-6:
        return "%.10g" % x
    return trimmed("{:f}".format(rounded(x, n, 15 if n == 10 else None)))


def expected_money(x):
    # An amount that rounds to zero is shown without its sign ("0.00", never "-0.00").
    value = rounded(x, 2)
    return "{:,f}".format(abs(value) if value == 0 else value)


def check_numbers():
    rng = random.Random(7)
    values = []
    for _ in range(10000):
        kind = rng.random()
        if kind < 0.6:
            v = 10 ** rng.uniform(-8, 17)
        elif kind < 0.8:
            v = rng.randint(0, 10**9) / rng.choice([2, 4, 8, 16, 1000, 1024])
        else:
            v = round(rng.uniform(0, 10**rng.randint(0, 8)), rng.randint(0, 4))
        values.append(-v if rng.random() < 0.3 else v)
    got = run(["numbers"], "".join(repr(v) + "\n" for v in values))
    for v, line in zip(values, got):
        fields = line.split("\t")
        want = [expected_number(v), expected_plain(v, 10), expected_plain(v, 2), expected_money(v),
                "%.6g" % v, "%.10g" % v]
        if fields != want:
            fail(f"numbers: {v!r} gave {fields}, python3 says {want}")


# ---- Time zones: zoneinfo and Node's Intl ------------------------------------------------

def short_names(pairs):
    script = """
let input = '';
process.stdin.on('data', d => input += d);
process.stdin.on('end', () => {
  for (const [zone, ms] of JSON.parse(input)) {
    const parts = new Intl.DateTimeFormat('en-US', {timeZone: zone, timeZoneName: 'short'})
        .formatToParts(new Date(ms));
    console.log(parts.find(p => p.type === 'timeZoneName').value);
  }
});
"""
    done = subprocess.run(["node", "-e", script], input=json.dumps(pairs), capture_output=True,
                          text=True, check=True)
    return done.stdout.splitlines()


def clock(t):
    return t.strftime("%I:%M %p").lstrip("0")


def check_time_zones():
    changes = {"America/New_York": [dt.date(2025, 3, 9), dt.date(2025, 11, 2)],
               "Europe/London": [dt.date(2025, 3, 30), dt.date(2025, 10, 26)]}
    targets = {"America/New_York": ("london", "Europe/London", "London"),
               "Europe/London": ("new york", "America/New_York", "New York")}
    cases = []
    for local, days in changes.items():
        word, target, label = targets[local]
        for change in days:
            for shift in (-1, 0, 1):
                day = change + dt.timedelta(days=shift)
                noon = dt.datetime(day.year, day.month, day.day, 12, tzinfo=ZoneInfo(local))
                for h, mi in ((0, 30), (1, 30), (11, 0), (19, 45), (23, 30)):
                    wall = dt.datetime(day.year, day.month, day.day, h, mi, tzinfo=ZoneInfo(local))
                    back = wall.astimezone(dt.timezone.utc).astimezone(ZoneInfo(local))
                    if back.replace(tzinfo=None) != wall.replace(tzinfo=None):
                        continue  # a wall time the change skips
                    cases.append((local, noon, wall, target, word, label))
    names = short_names([[z, int(w.timestamp() * 1000)] for c in cases
                         for z, w in ((c[3], c[2]), (c[0], c[2]))])
    queries = [f"{c[2].strftime('%I:%M %p').lstrip('0').lower()} to {c[4]}" for c in cases]
    replies = ask_many([(q, c[1].timestamp(), c[0]) for q, c in zip(queries, cases)])
    for i, (local, noon, wall, target, word, label) in enumerate(cases):
        query, got = queries[i], replies[i]
        there = wall.astimezone(ZoneInfo(target))
        shift = (there.date() - wall.date()).days
        text = clock(there) + {1: " (next day)", -1: " (previous day)", 0: ""}[shift]
        a, source = names[2 * i], names[2 * i + 1]
        suffix = "" if a.startswith("GMT") and a != "GMT" else " " + a
        want = {"kind": "timezone", "title": text + suffix,
                "subtitle": f"{clock(wall)} {source} in {label} ({a})",
                "copyText": text + suffix, "needsRates": False}
        if got != [want]:
            fail(f"time zones: '{query}' at {noon} gave {got}, zoneinfo and Intl say {want}")

    # Offsets mean what they say: GMT+5 is five hours ahead.
    offsets = (("3pm gmt+5 to utc", 5, 0), ("3pm utc-3 to utc", -3, 0),
               ("3pm utc+5:30 to utc", 5, 30), ("3pm +9 to utc", 9, 0))
    zones = [dt.timezone(dt.timedelta(hours=h, minutes=math.copysign(m, h))) for _, h, m in offsets]
    replies = ask_many([(q, dt.datetime(2025, 1, 15, 9, 0, tzinfo=z).timestamp(), "UTC")
                        for (q, _, _), z in zip(offsets, zones)])
    for (query, _, _), zone, got in zip(offsets, zones, replies):
        wall = dt.datetime(2025, 1, 15, 15, 0, tzinfo=zone).astimezone(dt.timezone.utc)
        if len(got) != 1 or not got[0]["title"].startswith(clock(wall) + " UTC"):
            fail(f"time zones: '{query}' gave {got}, python3 says {clock(wall)} UTC")

    # Hours between two midnights across a change.
    days = (("America/New_York", dt.date(2025, 3, 9)), ("America/New_York", dt.date(2025, 11, 2)),
            ("Europe/London", dt.date(2025, 3, 30)), ("Europe/London", dt.date(2025, 10, 26)),
            ("Europe/London", dt.date(2025, 6, 1)))
    starts = [dt.datetime(day.year, day.month, day.day, tzinfo=ZoneInfo(zone)) for zone, day in days]
    replies = ask_many([("hours until tomorrow", start.timestamp() + 10 * 3600, zone)
                        for (zone, _), start in zip(days, starts)])
    for (zone, day), start, got in zip(days, starts, replies):
        z = ZoneInfo(zone)
        end = dt.datetime.combine(day + dt.timedelta(days=1), dt.time(), tzinfo=z)
        hours = int((end.timestamp() - start.timestamp()) // 3600)
        if len(got) != 1 or got[0]["title"] != f"{hours} hours":
            fail(f"dates: 'hours until tomorrow' on {day} in {zone} gave {got}, zoneinfo says {hours}")


# ---- Dates: coreutils date and python3 calendar -------------------------------------------

def coreutils_dates(zone, stamps):
    """coreutils date's day and time of each stamp in one run: it reads them one a line."""
    done = subprocess.run(["date", "-f", "-", "+%A, %B %-d, %Y|%-I:%M %p"],
                          input="".join(f"@{s}\n" for s in stamps), capture_output=True,
                          text=True, env=dict(ENV, TZ=zone), check=True)
    return [line.split("|") for line in done.stdout.splitlines()]


def check_dates():
    rng = random.Random(11)
    for zone in ("America/New_York", "Europe/London", "Asia/Tokyo", "Australia/Lord_Howe"):
        stamps = [rng.randint(0, 4_000_000_000) for _ in range(40)] + [1700000000, 0]
        got = answers([f"unix {s}" for s in stamps], 1734276600, zone)
        for s, ans, (day, time) in zip(stamps, got, coreutils_dates(zone, stamps)):
            local = dt.datetime.fromtimestamp(s, ZoneInfo(zone))
            want = day + (" at " + time if local.hour != 0 or local.minute != 0 else "")
            if len(ans) != 1 or ans[0]["title"] != want:
                fail(f"dates: 'unix {s}' in {zone} gave {ans}, date says {want}")

    def day_text(d):
        return f"{calendar.day_name[d.weekday()]}, {calendar.month_name[d.month]} {d.day}, {d.year}"

    zone = "America/New_York"
    z = ZoneInfo(zone)
    years = range(2024, 2031)
    replies = ask_many([("what day is thanksgiving", dt.datetime(y, 1, 10, 12, tzinfo=z).timestamp(),
                         zone) for y in years])
    for year, got in zip(years, replies):
        thursdays = [week[calendar.THURSDAY] for week in calendar.monthcalendar(year, 11)
                     if week[calendar.THURSDAY]]
        want = day_text(dt.date(year, 11, thursdays[3]))
        if len(got) != 1 or got[0]["title"] != want:
            fail(f"dates: thanksgiving {year} gave {got}, calendar says {want}")

    names = ["monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"]
    cases = []
    for offset in range(7):
        today = dt.date(2025, 1, 13) + dt.timedelta(days=offset)
        now = dt.datetime.combine(today, dt.time(9, 15), tzinfo=z)
        for i, name in enumerate(names):
            ahead = (i - today.weekday()) % 7
            for prefix, days in (("", ahead), ("this ", ahead), ("next ", ahead or 7),
                                 ("last ", ahead - 7)):
                cases.append((f"what day is {prefix}{name}", now, today + dt.timedelta(days=days)))
    replies = ask_many([(q, now.timestamp(), zone) for q, now, _ in cases])
    for (query, now, day), got in zip(cases, replies):
        want = day_text(day)
        if len(got) != 1 or got[0]["title"] != want:
            fail(f"dates: '{query}' at {now} gave {got}, calendar says {want}")

    months = ((2024, 2), (2025, 2), (2000, 2), (2100, 2), (2025, 12))
    replies = ask_many([("what day is eom", dt.datetime(y, m, 10, 12, tzinfo=z).timestamp(), zone)
                        for y, m in months])
    for (year, month), got in zip(months, replies):
        want = day_text(dt.date(year, month, calendar.monthrange(year, month)[1]))
        if len(got) != 1 or got[0]["title"] != want:
            fail(f"dates: 'eom' in {year}-{month} gave {got}, calendar says {want}")

    now = dt.datetime(2024, 12, 15, 10, 30, tzinfo=z)
    targets = (("days until christmas", dt.date(2024, 12, 25)),
               ("days since jan 1", dt.date(2024, 1, 1)),
               ("days until 2026-03-01", dt.date(2026, 3, 1)))
    got_all = answers([query for query, _ in targets], now.timestamp(), zone)
    for (query, target), got in zip(targets, got_all):
        days = abs((target - now.date()).days)
        if len(got) != 1 or got[0]["copyText"] != str(days):
            fail(f"dates: '{query}' gave {got}, python3 says {days}")


for check in (check_units, check_arithmetic, check_numbers, check_time_zones, check_dates):
    check()
for f in failures[:60]:
    print(f, file=sys.stderr)
if failures:
    print(f"{len(failures)} disagreements", file=sys.stderr)
sys.exit(1 if failures else 0)
