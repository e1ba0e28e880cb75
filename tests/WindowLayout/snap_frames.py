#!/usr/bin/env python3
"""Recomputes window placement frames independently of the C++ code and writes them as CSV.

Run from the repository root:
    python3 tests/WindowLayout/snap_frames.py > tests/WindowLayout/snap_frames.csv
The C++ test reads the CSV and checks that its own frames are the same, bit for bit. Only the
standard library is used, and the rounding (halves away from zero) is written out here rather
than taken from Python's round(), which rounds halves to even.
"""
import csv
import math
import random
import sys

T = 1.0 / 3
TT = 2.0 / 3

ACTIONS = """leftHalf rightHalf topHalf bottomHalf topLeft topRight bottomLeft bottomRight
firstThird centerThird lastThird firstTwoThirds lastTwoThirds maximize almostMaximize
maximizeHeight center smaller larger restore nextDisplay previousDisplay centerHalf
centerTwoThirds topThird middleThird bottomThird topTwoThirds bottomTwoThirds firstFourth
secondFourth thirdFourth lastFourth topFourth upperMiddleFourth lowerMiddleFourth bottomFourth
topLeftSixth topCenterSixth topRightSixth bottomLeftSixth bottomCenterSixth bottomRightSixth
toggleFullScreen""".split()


def round_away(x):
    if x != x or math.isinf(x):
        return x
    if x < 0:
        return -round_away(-x)
    whole = math.floor(x)
    return whole + 1 if x - whole >= 0.5 else whole


def variants(action, portrait):
    same = {
        "leftHalf": [(0, 0, 0.5, 1), (0, 0, TT, 1), (0, 0, T, 1)],
        "rightHalf": [(0.5, 0, 1, 1), (1 - TT, 0, 1, 1), (1 - T, 0, 1, 1)],
        "topHalf": [(0, 0, 1, 0.5), (0, 0, 1, TT), (0, 0, 1, T)],
        "bottomHalf": [(0, 0.5, 1, 1), (0, 1 - TT, 1, 1), (0, 1 - T, 1, 1)],
        "topLeft": [(0, 0, 0.5, 0.5), (0, 0, TT, 0.5), (0, 0, T, 0.5)],
        "topRight": [(0.5, 0, 1, 0.5), (1 - TT, 0, 1, 0.5), (1 - T, 0, 1, 0.5)],
        "bottomLeft": [(0, 0.5, 0.5, 1), (0, 0.5, TT, 1), (0, 0.5, T, 1)],
        "bottomRight": [(0.5, 0.5, 1, 1), (1 - TT, 0.5, 1, 1), (1 - T, 0.5, 1, 1)],
        "maximize": [(0, 0, 1, 1)],
        "centerHalf": [(0.25, 0, 0.75, 1)],
        "centerTwoThirds": [(1.0 / 6, 0, 5.0 / 6, 1)],
        "topThird": [(0, 0, 1, T)],
        "middleThird": [(0, T, 1, TT)],
        "bottomThird": [(0, TT, 1, 1)],
        "topTwoThirds": [(0, 0, 1, TT)],
        "bottomTwoThirds": [(0, T, 1, 1)],
    }
    if action in same:
        return same[action]
    landscape = {
        "firstThird": [(0, 0, T, 1), (T, 0, TT, 1), (TT, 0, 1, 1)],
        "centerThird": [(T, 0, TT, 1)],
        "lastThird": [(TT, 0, 1, 1), (T, 0, TT, 1), (0, 0, T, 1)],
        "firstTwoThirds": [(0, 0, TT, 1), (T, 0, 1, 1)],
        "lastTwoThirds": [(T, 0, 1, 1), (0, 0, TT, 1)],
    }
    if action in landscape:
        if not portrait:
            return landscape[action]
        return [(y0, x0, y1, x1) for (x0, y0, x1, y1) in landscape[action]]
    columns = ["firstFourth", "secondFourth", "thirdFourth", "lastFourth"]
    if action in columns:
        i = columns.index(action)
        return [(i / 4, 0, (i + 1) / 4, 1)]
    rows = ["topFourth", "upperMiddleFourth", "lowerMiddleFourth", "bottomFourth"]
    if action in rows:
        i = rows.index(action)
        return [(0, i / 4, 1, (i + 1) / 4)]
    sixths = ["topLeftSixth", "topCenterSixth", "topRightSixth", "bottomLeftSixth",
              "bottomCenterSixth", "bottomRightSixth"]
    if action in sixths:
        i = sixths.index(action)
        r, c = i // 3, i % 3
        if portrait:
            return [(r / 2, c / 3, (r + 1) / 2, (c + 1) / 3)]
        return [(c / 3, r / 2, (c + 1) / 3, (r + 1) / 2)]
    return []


def rect(unit, v, gap):
    vx, vy, vw, vh = v

    def inset(f):
        return gap if f <= 0.0001 or f >= 0.9999 else gap / 2

    x0, y0, x1, y1 = unit
    left = round_away(vx + x0 * vw + inset(x0))
    right = round_away(vx + x1 * vw - inset(x1))
    top = round_away(vy + y0 * vh + inset(y0))
    bottom = round_away(vy + y1 * vh - inset(y1))
    return (left, top, max(right - left, 1), max(bottom - top, 1))


def almost(v, fraction):
    vx, vy, vw, vh = v
    width = round_away(vw * fraction)
    height = round_away(vh * fraction)
    return (round_away((vx + vw / 2) - width / 2), round_away((vy + vh / 2) - height / 2),
            width, height)


def placement(action, variant, v, gap, fraction):
    if action == "almostMaximize":
        return almost(v, fraction)
    units = variants(action, v[2] < v[3])
    if not units:
        return None
    return rect(units[min(max(variant, 0), len(units) - 1)], v, gap)


def close(a, b, tol):
    edges = lambda r: (r[0], r[1], r[0] + r[2], r[1] + r[3])
    return all(abs(p - q) <= tol for p, q in zip(edges(a), edges(b)))


def resized(w, d, v, s):
    wx, wy, ww, wh = w
    vx, vy, vw, vh = v
    e = s["gap"] + s["tol"]
    width = min(vw, max(s["minW"], ww + d))
    height = min(vh, max(s["minH"], wh + d))

    def place(wmin, wmax, vmin, vmax, old, new):
        near_min = abs(wmin - vmin) <= e
        near_max = abs(wmax - vmax) <= e
        if near_min and not near_max:
            return wmin
        if near_max and not near_min:
            return wmax - new
        return wmin - (new - old) / 2

    x = place(wx, wx + ww, vx, vx + vw, ww, width)
    y = place(wy, wy + wh, vy, vy + vh, wh, height)
    x = min((vx + vw) - width, max(vx, x))
    y = min((vy + vh) - height, max(vy, y))
    return (round_away(x), round_away(y), round_away(width), round_away(height))


def target(action, w, v, prev, s):
    vx, vy, vw, vh = v
    wx, wy, ww, wh = w
    gap = s["gap"]
    if action == "almostMaximize":
        return almost(v, s["fraction"]), 0
    if action == "maximizeHeight":
        width = min(ww, vw - 2 * gap)
        x = min((vx + vw) - gap - width, max(wx, vx + gap))
        return (round_away(x), round_away(vy + gap), round_away(width),
                round_away(vh - 2 * gap)), 0
    if action == "center":
        width = min(ww, vw)
        height = min(wh, vh)
        return (round_away((vx + vw / 2) - width / 2), round_away((vy + vh / 2) - height / 2),
                width, height), 0
    if action in ("smaller", "larger"):
        step = s["sizeStep"] if action == "larger" else -s["sizeStep"]
        return resized(w, step, v, s), 0
    frames = [rect(u, v, gap) for u in variants(action, vw < vh)]
    if not frames:
        return None, None
    k = 0
    if s["cycles"] and len(frames) > 1:
        if prev is not None and prev[0] == action and close(prev[2], w, s["tol"]):
            k = (prev[1] + 1) % len(frames)
        else:
            for j, frame in enumerate(frames):
                if close(frame, w, s["tol"]):
                    k = (j + 1) % len(frames)
                    break
    return frames[k], k


COLUMNS = ("kind action variant wx wy ww wh vx vy vw vh gap fraction sizeStep minW minH tol "
           "cycles prevAction prevVariant px py pw ph delta ux0 uy0 ux1 uy1 "
           "rx ry rw rh rvariant").split()


def number(x):
    return repr(float(x))


def main():
    rng = random.Random(20261215)
    out = csv.writer(sys.stdout, lineterminator="\n")
    out.writerow(COLUMNS)

    def coordinate(limit):
        # Whole and half points, so that rounding meets exact halves.
        return rng.randint(-limit * 2, limit * 2) / 2

    def visible():
        return (coordinate(3000), coordinate(1500), rng.randint(200, 7000) / rng.choice([1, 2]),
                rng.randint(200, 7000) / rng.choice([1, 2]))

    def settings():
        return {"gap": rng.choice([0, 1, 3, 8, 8.5, 13, rng.randint(0, 40) / 2]),
                "fraction": rng.choice([0.9, 0.75, 0.5, 1.0, rng.random()]),
                "sizeStep": rng.choice([10, 30, 50.5]),
                "minW": rng.choice([0, 200, 120.5]), "minH": rng.choice([0, 150, 80]),
                "tol": rng.choice([0, 2, 4, 7.5]), "cycles": rng.random() < 0.8}

    def row(kind, action="", variant=0, w=(0, 0, 0, 0), v=(0, 0, 0, 0), s=None, prev=None,
            delta=0, unit=(0, 0, 0, 0), result=None, rvariant=""):
        s = s or {"gap": 0, "fraction": 0, "sizeStep": 0, "minW": 0, "minH": 0, "tol": 0,
                  "cycles": False}
        p = prev or ("", 0, (0, 0, 0, 0))
        fields = [kind, action, variant, *map(number, w), *map(number, v), number(s["gap"]),
                  number(s["fraction"]), number(s["sizeStep"]), number(s["minW"]),
                  number(s["minH"]), number(s["tol"]), int(s["cycles"]), p[0], p[1],
                  *map(number, p[2]), number(delta), *map(number, unit)]
        fields += ["none"] * 4 if result is None else list(map(number, result))
        fields.append(rvariant)
        out.writerow(fields)

    for _ in range(600):
        v, s = visible(), settings()
        unit = tuple(rng.choice([0, 1, 0.5, T, TT, rng.random()]) for _ in range(4))
        row("rect", v=v, s=s, unit=unit, result=rect(unit, v, s["gap"]))
    for _ in range(1200):
        v, s = visible(), settings()
        action = rng.choice(ACTIONS)
        variant = rng.randint(-1, 3)
        row("placement", action, variant, v=v, s=s,
            result=placement(action, variant, v, s["gap"], s["fraction"]))
    for _ in range(2400):
        v, s = visible(), settings()
        action = rng.choice(ACTIONS)
        frames = [rect(u, v, s["gap"]) for u in variants(action, v[2] < v[3])]
        if frames and rng.random() < 0.6:
            base = rng.choice(frames)
            jitter = rng.choice([0, 0, 1, s["tol"], s["tol"] + 0.5, s["tol"] + 1])
            w = tuple(c + rng.choice([-jitter, 0, jitter]) for c in base)
            w = (w[0], w[1], max(w[2], 1), max(w[3], 1))
        else:
            w = (coordinate(3000), coordinate(1500), rng.randint(1, 5000) / 2,
                 rng.randint(1, 5000) / 2)
        prev = None
        if rng.random() < 0.5:
            prev_action = action if rng.random() < 0.7 else rng.choice(ACTIONS)
            prev_frame = w if rng.random() < 0.7 else tuple(c + rng.randint(-9, 9) for c in w)
            prev = (prev_action, rng.randint(0, 2), prev_frame)
        frame, k = target(action, w, v, prev, s)
        row("target", action, w=w, v=v, s=s, prev=prev, result=frame,
            rvariant="" if k is None else k)
    for _ in range(1200):
        v, s = visible(), settings()
        if rng.random() < 0.5:
            # A window touching one or both side edges, within the edge distance or just past it.
            e = s["gap"] + s["tol"]
            wx = v[0] + rng.choice([0, e, e + 0.5, rng.randint(0, 300)])
            ww = max(1.0, v[2] - (wx - v[0]) - rng.choice([0, e, e + 1, rng.randint(0, 300)]))
            w = (wx, v[1] + rng.choice([0, e, rng.randint(0, 300)]), ww, rng.randint(1, 4000) / 2)
        else:
            w = (coordinate(3000), coordinate(1500), rng.randint(1, 8000) / 2,
                 rng.randint(1, 8000) / 2)
        delta = rng.choice([-s["sizeStep"], s["sizeStep"], rng.randint(-400, 400) / 2])
        row("resized", w=w, v=v, s=s, delta=delta, result=resized(w, delta, v, s))


if __name__ == "__main__":
    main()
