"""Spoken time and date sentences, written apart from the C++ ones with the standard library's
time zone database (zoneinfo).

Reads JSON lines {"t": seconds since 1970, "z": zone name} on standard input and prints one
JSON line {"time": sentence, "date": sentence} for each. Names of days and months are spelled
out here, so the process locale plays no part.
"""
import json
import sys
from datetime import datetime, timezone
from zoneinfo import ZoneInfo

DAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]
MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August",
          "September", "October", "November", "December"]


def suffix(day):
    if 11 <= day % 100 <= 13:
        return "th"
    return {1: "st", 2: "nd", 3: "rd"}.get(day % 10, "th")


for line in sys.stdin:
    q = json.loads(line)
    d = datetime.fromtimestamp(q["t"], timezone.utc).astimezone(ZoneInfo(q["z"]))
    hour = d.hour % 12 or 12
    marker = "AM" if d.hour < 12 else "PM"
    clock = f"{hour} {marker}" if d.minute == 0 else f"{hour}:{d.minute:02d} {marker}"
    date = f"{DAYS[d.weekday()]}, {MONTHS[d.month - 1]} {d.day}{suffix(d.day)}"
    print(json.dumps({"time": f"It's {clock}.", "date": f"It's {date}."}))
