"""Noon of calendar days in time zones, by the standard library's zoneinfo.

Reads lines "zone year month day" on standard input and writes, per line, the seconds since
1970 of 12:00 that day in that zone, or "none" when the zone has no such day: no such date
in the calendar (30 February, month 13), or a day the zone skipped, whose noon does not
come back as itself from the instant it names.
"""
import sys
from datetime import datetime
from zoneinfo import ZoneInfo

for line in sys.stdin:
    zone_name, year, month, day = line.split()
    zone = ZoneInfo(zone_name)
    try:
        noon = datetime(int(year), int(month), int(day), 12, tzinfo=zone)
    except ValueError:
        print("none")
        continue
    seconds = noon.timestamp()
    back = datetime.fromtimestamp(seconds, zone)
    if (back.year, back.month, back.day, back.hour) != (noon.year, noon.month, noon.day, 12):
        print("none")
    else:
        print(int(seconds))
