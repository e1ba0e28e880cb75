#!/usr/bin/python3
"""The look-ahead limiter's steps written out once more, in NumPy's single precision (the box
sum in double precision), over seeded signals. Writes limiter_reference.txt, which the C++
limiter must reproduce bit for bit.

Run with Debian's Python and NumPy (python3-numpy), never another interpreter on PATH:
    /usr/bin/python3 tests/Audio/limiter_reference.py > tests/Audio/limiter_reference.txt

Lines: "case NAME LOOKAHEAD SAMPLERATE RELEASE" starts a limiter; "ceiling HEX", "reset" and
"rate R" act on it; "f INL INR OUTL OUTR" is one frame in and out; floats are the hexadecimal
bits of IEEE single precision, doubles their shortest decimal form.
"""
import math
import random
import sys

import numpy as np

F = np.float32


def bits(x):
    return f"{int(np.array(x, dtype=np.float32).view(np.uint32)):08x}"


class Limiter:
    def __init__(self, lookahead, sample_rate, release):
        self.L = min(max(lookahead, 2), 1 << 20)
        self.ceiling = F(0.944)
        self.release_seconds = release
        self.set_sample_rate(sample_rate)
        self.delay_length = self.L - 1
        self.cap = self.L + 1
        self.dq_value = [F(0)] * self.cap
        self.dq_index = [0] * self.cap
        self.reset()

    def set_sample_rate(self, rate):
        r = self.release_seconds if self.release_seconds > 0.001 else 0.001
        s = rate if rate > 8000 else 8000
        self.release_coef = F(math.exp(-1.0 / (r * s)))

    def reset(self):
        self.delay_l = [F(0)] * self.delay_length
        self.delay_r = [F(0)] * self.delay_length
        self.box = [F(1)] * self.L
        self.box_sum = float(self.L)
        self.dq_head = 0
        self.dq_count = 0
        self.frame = 0
        self.env = F(1)

    def process(self, left, right):
        peak = max(np.abs(left), np.abs(right))
        target = self.ceiling / peak if self.ceiling < peak else F(1)
        released = F(1) - (F(1) - self.env) * self.release_coef
        g = min(released, target)
        self.env = g
        while self.dq_count > 0:
            back = (self.dq_head + self.dq_count - 1) % self.cap
            if self.dq_value[back] < g:
                break
            self.dq_count -= 1
        tail = (self.dq_head + self.dq_count) % self.cap
        self.dq_value[tail] = g
        self.dq_index[tail] = self.frame
        self.dq_count += 1
        while self.dq_index[self.dq_head] <= self.frame - self.L:
            self.dq_head = (self.dq_head + 1) % self.cap
            self.dq_count -= 1
        m = self.dq_value[self.dq_head]
        slot = self.frame % self.L
        self.box_sum += float(m) - float(self.box[slot])
        self.box[slot] = m
        gain = F(self.box_sum / self.L)
        d = self.frame % (self.L - 1)
        out_l, out_r = self.delay_l[d], self.delay_r[d]
        self.delay_l[d], self.delay_r[d] = left, right
        self.frame += 1
        assert out_l.dtype == np.float32 and gain.dtype == np.float32
        return out_l * gain, out_r * gain


def run(out, name, lookahead, rate, release, frames, actions=None):
    """frames: list of (left, right); actions: frame index -> list of ("ceiling", x),
    ("reset",) or ("rate", r), applied before that frame."""
    actions = actions or {}
    out.write(f"case {name} {lookahead} {rate!r} {release!r}\n")
    limiter = Limiter(lookahead, rate, release)
    for i, (left, right) in enumerate(frames):
        for action in actions.get(i, []):
            if action[0] == "ceiling":
                limiter.ceiling = F(action[1])
                out.write(f"ceiling {bits(limiter.ceiling)}\n")
            elif action[0] == "reset":
                limiter.reset()
                out.write("reset\n")
            else:
                limiter.set_sample_rate(action[1])
                out.write(f"rate {action[1]!r}\n")
        left, right = F(left), F(right)
        out_l, out_r = limiter.process(left, right)
        out.write(f"f {bits(left)} {bits(right)} {bits(out_l)} {bits(out_r)}\n")


def noise(rng, count, amplitude, spikes=0.0, spike_amplitude=2.0):
    frames = []
    for _ in range(count):
        left = rng.uniform(-amplitude, amplitude)
        right = rng.uniform(-amplitude, amplitude)
        if rng.random() < spikes:
            left = rng.choice([-1, 1]) * rng.uniform(1.0, spike_amplitude)
        frames.append((left, right))
    return frames


def main():
    rng = random.Random(20204)
    out = sys.stdout
    run(out, "constant", 64, 48000.0, 0.05, [(0.944, -0.944)] * 300)
    quiet = [(0.1 * math.sin(i / 7), 0.1 * math.cos(i / 5)) for i in range(400)]
    quiet[150] = (2.0, 0.05)
    run(out, "spike", 64, 48000.0, 0.05, quiet)
    # Peaks that grow every frame: the gain falls every frame, the deque's worst case.
    falling = [((-1) ** i * (0.5 + 3.5 * i / 1200), 0.25) for i in range(1200)]
    run(out, "falling", 256, 48000.0, 0.05, falling)
    run(out, "ceiling", 32, 44100.0, 0.02, noise(rng, 600, 0.9, 0.05), {300: [("ceiling", 0.5)]})
    run(out, "reset", 16, 48000.0, 0.01, noise(rng, 400, 0.8, 0.05), {200: [("reset",)]})
    run(out, "rate", 16, 48000.0, 0.01, noise(rng, 400, 0.8, 0.08),
        {100: [("rate", 8000.0)], 250: [("rate", 96000.0)]})
    for lookahead in (0, 1, 2):
        run(out, f"L{lookahead}", lookahead, 48000.0, 0.005, noise(rng, 200, 1.5, 0.1, 3.0))
    run(out, "L256", 256, 48000.0, 0.05, noise(rng, 1500, 0.7, 0.02, 6.0))


if __name__ == "__main__":
    main()
