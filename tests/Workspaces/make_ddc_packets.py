#!/usr/bin/env python3
"""Writes ddc-packets.csv: DDC/CI packets and replies with checksums computed independently
of the C++ code, as the standard defines them (XOR of every byte before the checksum,
starting from the destination address 0x6E and the host's source address 0x51; replies
start from the host's reply address 0x50). Run it by hand and commit the CSV; the tests only
read the CSV.

Rows: set,<code>,<value>,<packet hex>
      get,<code>,,<packet hex>
      reply,<code>,<max>:<present>,<reply hex>
"""
import csv
import functools
import operator
import os

CODES = [0x10, 0x12, 0x62, 0x8D]
# Byte edges and carries, then a stride across the whole range (a prime, so both bytes vary).
VALUES = sorted({0, 1, 2, 0x7F, 0x80, 0xFF, 0x100, 0x101, 0x1234, 0x7FFF, 0x8000, 0xFEFF,
                 0xFF00, 0xFFFE, 0xFFFF} | set(range(0, 65536, 1021)))


def xor(data):
    return functools.reduce(operator.xor, data, 0)


def set_packet(code, value):
    body = [0x84, 0x03, code, value >> 8, value & 0xFF]
    return body + [xor([0x6E, 0x51] + body)]


def get_packet(code):
    body = [0x82, 0x01, code]
    return body + [xor([0x6E, 0x51] + body)]


def reply(code, maximum, present):
    frame = [0x6E, 0x88, 0x02, 0x00, code, 0x00, maximum >> 8, maximum & 0xFF,
             present >> 8, present & 0xFF]
    return frame + [xor([0x50] + frame)]


def main():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "ddc-packets.csv")
    with open(path, "w", newline="") as out:
        rows = csv.writer(out, lineterminator="\n")
        for code in CODES:
            rows.writerow(["get", code, "", bytes(get_packet(code)).hex()])
            for value in VALUES:
                rows.writerow(["set", code, value, bytes(set_packet(code, value)).hex()])
            for value in VALUES[::7]:
                maximum = max(1, 0xFFFF - value)
                rows.writerow(["reply", code, f"{maximum}:{value}",
                               bytes(reply(code, maximum, value)).hex()])


if __name__ == "__main__":
    main()
