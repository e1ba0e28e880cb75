# Reads "locale<TAB>zone<TAB>seconds" lines and prints each date's label: the locale's best
# pattern for the skeleton "yMMMd" on the Gregorian calendar, formatted in the zone.
import sys

import icu

formats = {}
for line in sys.stdin:
    locale, zone, seconds = line.rstrip("\n").split("\t")
    if locale not in formats:
        where = icu.Locale(locale + "@calendar=gregorian")
        pattern = icu.DateTimePatternGenerator.createInstance(where).getBestPattern("yMMMd")
        formats[locale] = icu.SimpleDateFormat(pattern, where)
    formatter = formats[locale]
    formatter.setTimeZone(icu.TimeZone.createTimeZone(zone))
    print(formatter.format(float(seconds)))
