#!/usr/bin/env python3
# Writes wake_times.csv: "until tomorrow" wake times (08:00 on the next calendar day, the
# earlier instant when a wall time repeats) around the clock changes of two zones, from
# zoneinfo, so the test checks our calendar against an independent one.
# Columns: zone, now (Unix seconds), expected wake time (Unix seconds).
import csv
import sys
from datetime import datetime, timedelta
from zoneinfo import ZoneInfo

DAYS = {
    "America/New_York": ["2024-03-09", "2024-03-10", "2024-11-02", "2024-11-03"],
    "Europe/Berlin": ["2024-03-30", "2024-03-31", "2024-10-26", "2024-10-27"],
}
HOURS = [0, 1, 2, 3, 12, 23]

writer = csv.writer(sys.stdout, lineterminator="\n")
for name, days in DAYS.items():
    zone = ZoneInfo(name)
    for day in days:
        for hour in HOURS:
            local = datetime.fromisoformat(day).replace(hour=hour, minute=30, tzinfo=zone)
            # A skipped wall time moves forward past the gap, as ours does.
            now = datetime.fromtimestamp(local.timestamp(), zone)
            if now.replace(tzinfo=None) != local.replace(tzinfo=None):
                local = local.replace(fold=1)
            now_unix = int(local.timestamp())
            next_day = (datetime.fromtimestamp(now_unix, zone).date() + timedelta(days=1))
            wake = datetime(next_day.year, next_day.month, next_day.day, 8, 0, tzinfo=zone, fold=0)
            writer.writerow([name, now_unix, int(wake.timestamp())])
