#!/usr/bin/env python3
"""Writes hotspot-points.csv: random pointer positions on random layouts of one to three
displays, each with the hot corner or screen edge the pointer is in, worked out here apart
from the C++ code (same double arithmetic, same order of operations).

Run from this folder: python3 hotspot_reference.py > hotspot-points.csv
Columns: edges (0/1), index of the pointer's display, display count, then x, y, width and
height of three displays (unused ones 0), then the point's x and y, then the spot (raw value,
or "none").
"""
import csv
import random
import sys

CORNER_SIZE = 6.0
EDGE_DEPTH = 2.0
EDGE_SPAN = 180.0
OUTWARD = {
    "topLeft": (-1, 1), "topRight": (1, 1), "bottomLeft": (-1, -1), "bottomRight": (1, -1),
    "top": (0, 1), "bottom": (0, -1), "left": (-1, 0), "right": (1, 0),
}


def reach(p, f):
    x, y, w, h = f
    return p[0] >= x and p[0] < x + w and p[1] > y and p[1] <= y + h


def blocked(spot, p, screen, frames):
    x, y, w, h = screen
    left_x, right_x, top_y, bottom_y = x - 2, (x + w) + 1, (y + h) + 1, y - 2
    ox, oy = OUTWARD[spot]
    side_x = left_x if ox < 0 else right_x
    side_y = top_y if oy > 0 else bottom_y
    if spot in ("topLeft", "topRight", "bottomLeft", "bottomRight"):
        probes = [(side_x, p[1]), (p[0], side_y), (side_x, side_y)]
    elif spot in ("top", "bottom"):
        probes = [(p[0], side_y)]
    else:
        probes = [(side_x, p[1])]
    for probe in probes:
        for f in frames:
            if f == screen:
                continue
            if reach(probe, f):
                return False
    return True


def hotspot(p, screen, frames, edges):
    x, y, w, h = screen
    # The screen grown by 0.5 on every side, minimum edges in and maximum edges out.
    gx, gy = x - 0.5, y - 0.5
    gw, gh = w - 2 * -0.5, h - 2 * -0.5
    if not (gw > 0 and gh > 0 and p[0] >= gx and p[0] < gx + gw and p[1] >= gy and p[1] < gy + gh):
        return None
    min_x, max_x, min_y, max_y = x, x + w, y, y + h
    mid_x, mid_y = x + w / 2, y + h / 2
    near_left = p[0] <= min_x + CORNER_SIZE
    near_right = p[0] >= max_x - 1 - CORNER_SIZE
    near_side = near_left or near_right
    if p[1] >= max_y - 1 - CORNER_SIZE and near_side:
        candidate = "topLeft" if near_left else "topRight"
    elif p[1] <= min_y + CORNER_SIZE and near_side:
        candidate = "bottomLeft" if near_left else "bottomRight"
    else:
        if not edges:
            return None
        half = EDGE_SPAN * 0.5
        if p[1] >= max_y - 1 - EDGE_DEPTH and abs(p[0] - mid_x) <= half:
            candidate = "top"
        elif p[1] <= min_y + EDGE_DEPTH and abs(p[0] - mid_x) <= half:
            candidate = "bottom"
        elif p[0] <= min_x + EDGE_DEPTH and abs(p[1] - mid_y) <= half:
            candidate = "left"
        elif p[0] >= max_x - 1 - EDGE_DEPTH and abs(p[1] - mid_y) <= half:
            candidate = "right"
        else:
            return None
    return candidate if blocked(candidate, p, screen, frames) else None


SIZES = [(1440, 900), (1920, 1080), (2560, 1440), (1280, 800), (200, 150), (10, 8)]


def layout(rng):
    frames = [(0.0, 0.0) + tuple(float(v) for v in rng.choice(SIZES))]
    for _ in range(rng.randint(0, 2)):
        w, h = (float(v) for v in rng.choice(SIZES))
        bx, by, bw, bh = rng.choice(frames)
        side = rng.choice(["right", "left", "above", "below", "same"])
        shift = rng.choice([0.0, 0.0, float(rng.randint(-400, 400)), rng.randint(-800, 800) / 4])
        if side == "right":
            frames.append((bx + bw, by + shift, w, h))
        elif side == "left":
            frames.append((bx - w, by + shift, w, h))
        elif side == "above":
            frames.append((bx + shift, by + bh, w, h))
        elif side == "below":
            frames.append((bx + shift, by - h, w, h))
        else:
            frames.append((bx, by, bw, bh))  # a mirrored display with the same frame
    return frames


def point(rng, screen):
    x, y, w, h = screen
    roll = rng.random()
    if roll < 0.15:
        return (x + rng.uniform(-2, w + 2), y + rng.uniform(-2, h + 2))
    if roll < 0.6:  # near a corner, on quarter points so that the limits are met exactly
        ax = rng.choice([x, x + w])
        ay = rng.choice([y, y + h])
        return (ax + rng.randint(-40, 40) / 4, ay + rng.randint(-40, 40) / 4)
    # near the middle of an edge
    edge = rng.choice(["top", "bottom", "left", "right"])
    along = rng.choice([rng.uniform(-100, 100), float(rng.randint(-400, 400)) / 4])
    across = rng.randint(-16, 16) / 4
    if edge in ("top", "bottom"):
        return (x + w / 2 + along, (y + h if edge == "top" else y) + across)
    return ((x if edge == "left" else x + w) + across, y + h / 2 + along)


def main():
    rng = random.Random(52)
    out = csv.writer(sys.stdout, lineterminator="\n")
    for _ in range(5000):
        frames = layout(rng)
        index = rng.randrange(len(frames))
        screen = frames[index]
        p = point(rng, screen)
        edges = rng.random() < 0.6
        spot = hotspot(p, screen, frames, edges)
        padded = frames + [(0.0, 0.0, 0.0, 0.0)] * (3 - len(frames))
        row = [int(edges), index, len(frames)]
        for f in padded:
            row += [repr(v) for v in f]
        row += [repr(p[0]), repr(p[1]), spot or "none"]
        out.writerow(row)


if __name__ == "__main__":
    main()
