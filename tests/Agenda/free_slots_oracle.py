"""Brute-force free-slot finder over the system's tz data (zoneinfo), for comparison.

Reads a JSON list of cases on standard input and prints one line per case: the slots found,
as "start end" pairs of seconds since 1970, separated by spaces. Everything is done the plain
way: every candidate is checked against every busy interval, and every day start comes from
the calendar fields of the zone. Alignment works from the instant (its own UTC offset), so a
cursor inside an hour that a clock change repeats stays in the same occurrence.
"""

import json
import sys
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo


def local(t, zone):
    return datetime.fromtimestamp(t, timezone.utc).astimezone(zone)


def day_start(t, zone):
    d = local(t, zone).date()
    return datetime(d.year, d.month, d.day, tzinfo=zone).timestamp()


def next_day_start(t, zone):
    d = local(t, zone).date() + timedelta(days=1)
    return datetime(d.year, d.month, d.day, tzinfo=zone).timestamp()


def align(t, step, zone):
    whole = int(t // 1)
    fraction = t - whole
    offset = int(local(whole, zone).utcoffset().total_seconds())
    wall = whole + offset
    minutes, second = divmod(wall, 60)
    r = (minutes % 60) % step
    if r == 0 and second == 0 and fraction <= 0.001:
        return t
    return (minutes - r) * 60 - offset + step * 60


def working(start, end, zone, hours):
    lt = local(start, zone)
    if hours["weekdaysOnly"] and lt.weekday() >= 5:
        return False
    ds = day_start(start, zone)
    return (start - ds) / 60 >= hours["start"] and (end - ds) / 60 <= hours["end"]


def find(case):
    zones = [ZoneInfo(z) for z in case["zones"]]
    duration, step, limit, per_day = case["duration"], case["step"], case["limit"], case["perDay"]
    if duration <= 0 or not zones or limit <= 0 or step < 1:
        return []
    horizon_end = case["from"] + case["horizonDays"] * 86400
    cursor = align(case["from"] + case["lead"], step, zones[0])
    counts = {}
    out = []
    while cursor < horizon_end:
        if len(out) >= limit:
            break
        end = cursor + duration
        day = day_start(cursor, zones[0])
        if counts.get(day, 0) >= per_day:
            cursor = next_day_start(cursor, zones[0])
            continue
        ok = all(working(cursor, end, z, case["hours"]) for z in zones)
        ok = ok and not any(b < end and e > cursor for b, e in case["busy"])
        if not ok:
            cursor += step * 60
            continue
        out.append((cursor, end))
        counts[day] = counts.get(day, 0) + 1
        cursor = align(cursor + max(duration, case["gap"]), step, zones[0])
    return out


for case in json.loads(sys.stdin.read()):
    print(" ".join("%d %d" % slot for slot in find(case)))
