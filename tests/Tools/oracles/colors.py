# Reference for the colour tests: reads "red green blue alpha" per line and prints, tab
# separated, colorsys's hue, lightness and saturation (hue as a fraction of a turn) and the four
# text forms rewritten independently here, with halves rounded away from zero.
import colorsys
import math
import sys


def round_half_away(x):
    return int(math.copysign(math.floor(abs(x) + 0.5), x))


def clamp(x):
    if not math.isfinite(x) or x <= 0:
        return 0.0
    return 1.0 if x > 1 else x


def short(x):
    text = "%.3f" % x
    while text.endswith("0") and not text.endswith(".0"):
        text = text[:-1]
    return text


def hsl_of(r, g, b):
    mx, mn = max(r, g, b), min(r, g, b)
    l = (mx + mn) / 2
    d = mx - mn
    if not d > 0.000000001:
        return 0.0, 0.0, l
    if r == mx:
        h = (g - b) / d
    elif g == mx:
        h = (b - r) / d + 2
    else:
        h = (r - g) / d + 4
    h *= 60
    if h < 0:
        h += 360
    s = min(d / (1 - abs(2 * l - 1)), 1.0)
    return h, s, l


for line in sys.stdin.read().split("\n"):
    if not line:
        continue
    r, g, b, a = (clamp(float(v)) for v in line.split())
    h, l, s = colorsys.rgb_to_hls(r, g, b)
    R, G, B, A = (round_half_away(v * 255) for v in (r, g, b, a))
    opaque = a >= 0.999
    hexa = "#%02X%02X%02X" % (R, G, B) + ("" if opaque else "%02X" % A)
    rgb = ("rgb(%d, %d, %d)" % (R, G, B)) if opaque else ("rgba(%d, %d, %d, %s)" % (R, G, B, short(a)))
    hh, ss, ll = hsl_of(r, g, b)
    body = "%d, %d%%, %d%%" % (round_half_away(hh) % 360, round_half_away(ss * 100), round_half_away(ll * 100))
    hsl = ("hsl(%s)" % body) if opaque else ("hsla(%s, %s)" % (body, short(a)))
    ui = "Color(red: %s, green: %s, blue: %s" % (short(r), short(g), short(b))
    ui += ")" if opaque else ", opacity: %s)" % short(a)
    print("\t".join([repr(h), repr(l), repr(s), hexa, rgb, hsl, ui]))
