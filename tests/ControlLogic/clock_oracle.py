#!/usr/bin/python3
"""Writes clock_oracle.csv: the short 12-hour clock and the same-calendar-day test of instants
around daylight-saving changes, as Python's zoneinfo sees them.

Run as /usr/bin/python3 tests/ControlLogic/clock_oracle.py > tests/ControlLogic/clock_oracle.csv
Each row: zone, now, start (seconds since 1970), the clock of now, the clock of start, and 1
when now and start fall on the same calendar day in the zone, else 0.
"""
import random
import sys
from datetime import datetime, timedelta, timezone
from zoneinfo import ZoneInfo

ZONES = ["America/New_York", "Europe/Berlin"]


def clock(instant, zone):
    local = datetime.fromtimestamp(instant, timezone.utc).astimezone(zone)
    twelve = local.hour % 12 or 12
    text = f"{twelve}:{local.minute:02d}" if local.minute else f"{twelve}"
    return text + ("am" if local.hour < 12 else "pm")


def day(instant, zone):
    return datetime.fromtimestamp(instant, timezone.utc).astimezone(zone).date()


def transitions(zone):
    """The instants, in whole hours, at which the zone's offset changes in 2024 to 2027."""
    found = []
    t = int(datetime(2024, 1, 1, tzinfo=timezone.utc).timestamp())
    end = int(datetime(2028, 1, 1, tzinfo=timezone.utc).timestamp())
    previous = datetime.fromtimestamp(t, timezone.utc).astimezone(zone).utcoffset()
    while t < end:
        t += 3600
        offset = datetime.fromtimestamp(t, timezone.utc).astimezone(zone).utcoffset()
        if offset != previous:
            found.append(t)
            previous = offset
    return found


def main():
    rng = random.Random(20201)
    out = sys.stdout
    out.write("zone,now,start,clockNow,clockStart,sameDay\n")
    per_zone = 1500
    for name in ZONES:
        zone = ZoneInfo(name)
        changes = transitions(zone)
        for i in range(per_zone):
            change = changes[i % len(changes)]
            # Within a day and a half of the change, on whole seconds or quarter seconds.
            now = change + rng.randint(-36 * 3600, 36 * 3600) + rng.choice([0, 0, 0.25, 0.75])
            # More than an hour ahead: the status line then names the start's clock.
            start = now + rng.randint(3601, 3 * 86400) + rng.choice([0, 0.5])
            same = 1 if day(now, zone) == day(start, zone) else 0
            out.write(f"{name},{now!r},{start!r},{clock(now, zone)},{clock(start, zone)},{same}\n")


if __name__ == "__main__":
    main()
