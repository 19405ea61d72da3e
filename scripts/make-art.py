#!/usr/bin/env python3
"""Writes the caption patterns (art/patterns) and the theme pictures (art/themes) as SVG.

Every picture is drawn here from simple shapes, so the art is ours and can be regenerated.
Patterns are 120x120 tiles (they are stretched over a glyph box); theme pictures use light
base colours so the theme's tint shows, except Santa, whose tint is weak and who keeps his own.
Run from the repository root: scripts/make-art.py
"""
import math
import os
import random

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "art")


def svg(w, h, body):
    return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{w}" height="{h}" '
            f'viewBox="0 0 {w} {h}">\n{body}</svg>\n')


def rect(x, y, w, h, fill, extra=""):
    return f'<rect x="{x:g}" y="{y:g}" width="{w:g}" height="{h:g}" fill="{fill}"{extra}/>\n'


def circle(cx, cy, r, fill, extra=""):
    return f'<circle cx="{cx:g}" cy="{cy:g}" r="{r:g}" fill="{fill}"{extra}/>\n'


def heart_path(cx, cy, s):
    """A heart about (cx, cy), s wide."""
    k = s / 32.0
    def p(x, y):
        return f"{cx + (x - 16) * k:.2f} {cy + (y - 15) * k:.2f}"
    return (f'M{p(16, 29)} C{p(4, 20)} {p(0, 13)} {p(2, 7)} C{p(4, 1)} {p(13, 0)} {p(16, 7)} '
            f'C{p(19, 0)} {p(28, 1)} {p(30, 7)} C{p(32, 13)} {p(28, 20)} {p(16, 29)} Z')


def heart(cx, cy, s, fill, extra=""):
    return f'<path d="{heart_path(cx, cy, s)}" fill="{fill}"{extra}/>\n'


def hexagon(cx, cy, r, fill, extra=""):
    pts = " ".join(f"{cx + r * math.cos(math.radians(60 * i)):.2f},"
                   f"{cy + r * math.sin(math.radians(60 * i)):.2f}" for i in range(6))
    return f'<polygon points="{pts}" fill="{fill}"{extra}/>\n'


# ---- caption patterns ---------------------------------------------------------------------------

def blue_gold():
    b = rect(0, 0, 120, 120, "#1b3a8c")
    for i in range(-6, 12):
        x = i * 20
        b += f'<polygon points="{x},0 {x + 10},0 {x + 130},120 {x + 120},120" fill="#f2c230"/>\n'
    return b


def red_hearts():
    b = rect(0, 0, 120, 120, "#ffd6d6")
    for row in range(4):
        for col in range(4):
            x = col * 30 + (15 if row % 2 else 0) + 8
            b += heart(x % 120, row * 30 + 15, 22, "#d7192d")
    return b


def dry_leaves():
    b = rect(0, 0, 120, 120, "#e9c88a")
    rnd = random.Random(7)
    colours = ["#a0521c", "#c46a1a", "#8a3b12", "#d99022", "#6e4a1c"]
    for _ in range(16):
        x, y, a = rnd.uniform(0, 120), rnd.uniform(0, 120), rnd.uniform(0, 180)
        c = rnd.choice(colours)
        b += (f'<g transform="translate({x:.1f} {y:.1f}) rotate({a:.0f})">'
              f'<path d="M-16 0 Q0 -11 16 0 Q0 11 -16 0 Z" fill="{c}"/>'
              f'<path d="M-16 0 L16 0 M-6 0 L-1 -5 M2 0 L7 -5 M-6 0 L-1 5 M2 0 L7 5" '
              f'stroke="#4a2a0c" stroke-width="1" fill="none"/></g>\n')
    return b


def bar_code():
    b = rect(0, 0, 120, 120, "#ffffff")
    rnd = random.Random(3)
    x = 4
    while x < 116:
        w = rnd.choice([1, 2, 2, 3, 4])
        b += rect(x, 0, w, 120, "#111111")
        x += w + rnd.choice([1, 2, 3])
    return b


def gold():
    return ('<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1">'
            '<stop offset="0" stop-color="#8a5a00"/><stop offset="0.3" stop-color="#f7d25a"/>'
            '<stop offset="0.5" stop-color="#fff4b8"/><stop offset="0.7" stop-color="#e0a824"/>'
            '<stop offset="1" stop-color="#7a4c00"/></linearGradient></defs>\n'
            + rect(0, 0, 120, 120, "url(#g)")
            + ''.join(f'<path d="M{x} 0 L{x + 40} 120" stroke="#fff8d0" stroke-opacity="0.35" '
                      f'stroke-width="3"/>\n' for x in range(-40, 120, 24)))


def checks(c1, c2, n):
    s = 120 / n
    b = rect(0, 0, 120, 120, c1)
    for r in range(n):
        for c in range(n):
            if (r + c) % 2:
                b += rect(c * s, r * s, s, s, c2)
    return b


def red_hex():
    b = rect(0, 0, 120, 120, "#5a0b0b")
    r = 12
    dx, dy = 1.5 * r, math.sqrt(3) * r
    for col in range(-1, 8):
        for row in range(-1, 6):
            cx = col * dx
            cy = row * dy + (dy / 2 if col % 2 else 0)
            shade = ["#e0302a", "#c21d1d", "#f05a3a"][(col + row) % 3]
            b += hexagon(cx, cy, r - 1.2, shade)
    return b


def bubbles():
    b = ('<defs><radialGradient id="b" cx="0.35" cy="0.35" r="0.7">'
         '<stop offset="0" stop-color="#ffffff"/><stop offset="0.4" stop-color="#9fe0ff"/>'
         '<stop offset="1" stop-color="#2a7fd4"/></radialGradient></defs>\n')
    b += rect(0, 0, 120, 120, "#0e3d7a")
    rnd = random.Random(11)
    for _ in range(14):
        r = rnd.uniform(6, 18)
        b += circle(rnd.uniform(0, 120), rnd.uniform(0, 120), r, "url(#b)",
                    ' stroke="#d8f4ff" stroke-width="1.5" fill-opacity="0.85"')
    return b


def mix_hearts():
    b = rect(0, 0, 120, 120, "#fff3e0")
    colours = ["#e53935", "#8e24aa", "#1e88e5", "#43a047", "#fdd835", "#fb8c00", "#ec407a"]
    i = 0
    for row in range(4):
        for col in range(4):
            x = col * 30 + (15 if row % 2 else 0) + 8
            b += heart(x % 120, row * 30 + 15, 24, colours[i % len(colours)])
            i += 1
    return b


def go_green():
    b = ('<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">'
         '<stop offset="0" stop-color="#7bd34b"/><stop offset="1" stop-color="#1d7a2a"/>'
         '</linearGradient></defs>\n')
    b += rect(0, 0, 120, 120, "url(#g)")
    rnd = random.Random(5)
    for _ in range(12):
        x, y, a = rnd.uniform(0, 120), rnd.uniform(0, 120), rnd.uniform(0, 360)
        b += (f'<g transform="translate({x:.1f} {y:.1f}) rotate({a:.0f})">'
              f'<path d="M0 0 C6 -14 20 -14 24 0 C20 8 6 8 0 0 Z" fill="#c9f27a"/>'
              f'<path d="M0 0 L22 -1" stroke="#2e8b2e" stroke-width="1.2"/></g>\n')
    return b


def color_waves():
    colours = ["#ff1744", "#ff9100", "#ffea00", "#00e676", "#00b0ff", "#651fff", "#d500f9"]
    b = rect(0, 0, 120, 120, colours[-1])
    band = 120 / len(colours)
    for i, c in enumerate(colours):
        y0 = i * band
        pts = [f"0,{y0 - 8:.1f}"]
        for x in range(0, 121, 6):
            pts.append(f"{x},{y0 + 8 * math.sin(x / 120 * 4 * math.pi):.1f}")
        pts.append(f"120,{y0 + band + 16:.1f}")
        pts.append(f"0,{y0 + band + 16:.1f}")
        b += f'<polygon points="{" ".join(pts)}" fill="{c}"/>\n'
    return b


def paint_drops():
    b = rect(0, 0, 120, 120, "#ffffff")
    rnd = random.Random(21)
    colours = ["#e53935", "#1e88e5", "#fdd835", "#43a047", "#8e24aa", "#fb8c00"]
    for _ in range(12):
        x, y = rnd.uniform(0, 120), rnd.uniform(0, 120)
        r = rnd.uniform(6, 13)
        c = rnd.choice(colours)
        b += circle(x, y, r, c)
        for _ in range(4):
            a = rnd.uniform(0, 2 * math.pi)
            d = r + rnd.uniform(2, 7)
            b += circle(x + d * math.cos(a), y + d * math.sin(a), rnd.uniform(1.5, 3), c)
        # a run of paint below the drop
        b += rect(x - 1.5, y, 3, r + rnd.uniform(4, 12), c, ' rx="1.5"')
    return b


def rain_fall():
    b = ('<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">'
         '<stop offset="0" stop-color="#2b3f5c"/><stop offset="1" stop-color="#4d6f96"/>'
         '</linearGradient></defs>\n')
    b += rect(0, 0, 120, 120, "url(#g)")
    rnd = random.Random(9)
    for _ in range(40):
        x, y = rnd.uniform(0, 130), rnd.uniform(-10, 120)
        l = rnd.uniform(8, 18)
        b += (f'<line x1="{x:.1f}" y1="{y:.1f}" x2="{x - l * 0.3:.1f}" y2="{y + l:.1f}" '
              f'stroke="#bfe6ff" stroke-width="1.6" stroke-linecap="round"/>\n')
    return b


def paw(x, y, s, fill, a):
    k = s / 20
    return (f'<g transform="translate({x:.1f} {y:.1f}) rotate({a:.0f}) scale({k:.2f})" fill="{fill}">'
            '<ellipse cx="0" cy="4" rx="7" ry="6"/><ellipse cx="-8" cy="-4" rx="3" ry="4"/>'
            '<ellipse cx="-3" cy="-9" rx="3" ry="4"/><ellipse cx="3" cy="-9" rx="3" ry="4"/>'
            '<ellipse cx="8" cy="-4" rx="3" ry="4"/></g>\n')


def animals():
    b = rect(0, 0, 120, 120, "#f0c878")
    rnd = random.Random(13)
    # leopard rosettes behind a trail of paw prints
    for _ in range(18):
        x, y = rnd.uniform(0, 120), rnd.uniform(0, 120)
        b += (f'<ellipse cx="{x:.1f}" cy="{y:.1f}" rx="6" ry="4.5" fill="#c98a2e" '
              f'stroke="#3b2410" stroke-width="2.2" stroke-dasharray="5 3"/>\n')
    for i in range(5):
        b += paw(14 + i * 24, 100 - i * 20 + (8 if i % 2 else 0), 22, "#3b2410", 35)
    return b


def wooden_floor():
    b = rect(0, 0, 120, 120, "#b5773d")
    shades = ["#c8874a", "#a8683a", "#bd7c42", "#9c5e30", "#c98f55"]
    rnd = random.Random(17)
    for row in range(6):
        y = row * 20
        offset = rnd.uniform(0, 60)
        for k in range(-1, 2):
            x = offset + k * 70
            b += rect(x, y, 70, 20, shades[(row + k) % len(shades)])
            b += rect(x, y, 1.2, 20, "#5a3515")
        b += rect(0, y + 19, 120, 1.2, "#5a3515")
        for _ in range(3):
            gy = y + rnd.uniform(4, 16)
            b += (f'<path d="M0 {gy:.1f} C30 {gy - 2:.1f} 60 {gy + 2:.1f} 120 {gy:.1f}" '
                  f'stroke="#7a4520" stroke-opacity="0.5" stroke-width="0.8" fill="none"/>\n')
    return b


def rainbow():
    colours = ["#e40303", "#ff8c00", "#ffed00", "#008026", "#004dff", "#4b0082", "#8f00ff"]
    band = 120 / len(colours)
    return "".join(rect(0, i * band, 120, band + 0.5, c) for i, c in enumerate(colours))


def pink_hearts():
    b = rect(0, 0, 120, 120, "#ff8fc0")
    for row in range(4):
        for col in range(4):
            x = col * 30 + (15 if row % 2 else 0) + 8
            fill = "#ffffff" if (row + col) % 2 else "#e0407f"
            b += heart(x % 120, row * 30 + 15, 22, fill)
    return b


PATTERNS = {
    "BlueGold": blue_gold,
    "RedHearts": red_hearts,
    "DryLeaves": dry_leaves,
    "BarCode": bar_code,
    "Gold": gold,
    "BlueChecks": lambda: checks("#9cc9ff", "#1f5fbf", 6),
    "RedHex": red_hex,
    "Chess": lambda: checks("#f4f4f4", "#1a1a1a", 8),
    "Bubbles": bubbles,
    "MixHearts": mix_hearts,
    "GoGreen": go_green,
    "ColorWaves": color_waves,
    "PaintDrops": paint_drops,
    "RainFall": rain_fall,
    "Animals": animals,
    "WooddenFloor": wooden_floor,
    "Rainbow": rainbow,
    "PinkHearts": pink_hearts,
}

# ---- theme pictures (sizes as the engine's library draws them) ---------------------------------

def snow():
    arms = ""
    for i in range(6):
        a = 60 * i
        arms += (f'<g transform="rotate({a} 12 12)"><path d="M12 12 L12 1.5 M12 5 L9.5 2.8 '
                 f'M12 5 L14.5 2.8 M12 8.5 L9.8 6.6 M12 8.5 L14.2 6.6" stroke="#ffffff" '
                 f'stroke-width="1.6" stroke-linecap="round" fill="none"/></g>\n')
    return svg(24, 24, arms + circle(12, 12, 2, "#ffffff"))


def flower():
    b = ""
    for i in range(5):
        b += (f'<ellipse cx="16" cy="8" rx="5.5" ry="8" fill="#ffffff" stroke="#e6e6e6" '
              f'stroke-width="0.8" transform="rotate({72 * i} 16 16)"/>\n')
    b += circle(16, 16, 5, "#fff3b0", ' stroke="#e8d27a" stroke-width="0.8"')
    return svg(32, 32, b)


def balloon():
    b = ('<path d="M18 38 C4 30 2 16 8 8 C12 2 24 2 28 8 C34 16 32 30 18 38 Z" fill="#f4f4f4" '
         'stroke="#d8d8d8" stroke-width="0.8"/>\n'
         '<path d="M16 38 L20 38 L18 41 Z" fill="#e0e0e0"/>\n'
         '<path d="M18 41 C15 44 21 45 18 48" stroke="#bbbbbb" stroke-width="0.8" fill="none"/>\n'
         '<ellipse cx="12" cy="12" rx="3" ry="5" fill="#ffffff" transform="rotate(25 12 12)"/>\n')
    return svg(36, 48, b)


def bubble():
    b = ('<defs><radialGradient id="r" cx="0.5" cy="0.5" r="0.5">'
         '<stop offset="0.6" stop-color="#ffffff" stop-opacity="0.08"/>'
         '<stop offset="0.95" stop-color="#ffffff" stop-opacity="0.55"/>'
         '<stop offset="1" stop-color="#ffffff" stop-opacity="0.9"/></radialGradient></defs>\n'
         + circle(16, 16, 15, "url(#r)", ' stroke="#ffffff" stroke-width="1"')
         + '<ellipse cx="10.5" cy="9.5" rx="4" ry="2.4" fill="#ffffff" fill-opacity="0.9" '
           'transform="rotate(-35 10.5 9.5)"/>\n'
         + circle(22, 23, 1.6, "#ffffff", ' fill-opacity="0.6"'))
    return svg(32, 32, b)


def heart_picture():
    b = heart(16, 15, 32, "#f7f7f7", ' stroke="#dddddd" stroke-width="0.8"')
    b += '<ellipse cx="9" cy="9" rx="3" ry="2" fill="#ffffff" transform="rotate(-40 9 9)"/>\n'
    return svg(32, 30, b)


def santa():
    b = (
        # body and arms
        '<path d="M14 62 L18 36 Q32 30 46 36 L50 62 Z" fill="#d62828"/>\n'
        '<rect x="16" y="50" width="32" height="4" fill="#2b2b2b"/>\n'
        '<rect x="29" y="49" width="6" height="6" fill="#e9c46a"/>\n'
        '<path d="M18 38 L8 52 L12 55 L20 44 Z M46 38 L56 52 L52 55 L44 44 Z" fill="#c21f1f"/>\n'
        + circle(10, 54, 3, "#f2f2f2") + circle(54, 54, 3, "#f2f2f2")
        # face, beard, nose
        + circle(32, 24, 10, "#f6d1b4")
        + '<path d="M20 24 Q22 44 32 46 Q42 44 44 24 Q38 32 32 30 Q26 32 20 24 Z" fill="#ffffff"/>\n'
        + circle(28.5, 22, 1.3, "#2b2b2b") + circle(35.5, 22, 1.3, "#2b2b2b")
        + circle(32, 26, 2, "#e88a7a")
        # hat with brim and bobble
        + '<path d="M21 17 Q30 -2 48 8 L42 16 Z" fill="#d62828"/>\n'
        + '<rect x="20" y="14" width="24" height="5" rx="2.5" fill="#ffffff"/>\n'
        + circle(48, 9, 3.5, "#ffffff")
        # boots
        + '<rect x="16" y="60" width="12" height="4" rx="1.5" fill="#2b2b2b"/>\n'
        + '<rect x="36" y="60" width="12" height="4" rx="1.5" fill="#2b2b2b"/>\n')
    return svg(64, 64, b)


def bell():
    b = ('<path d="M18 4 C9 4 7 12 7 20 C7 27 5 30 2 33 L34 33 C31 30 29 27 29 20 '
         'C29 12 27 4 18 4 Z" fill="#f8e7a6" stroke="#d9bf62" stroke-width="0.9"/>\n'
         + circle(18, 36, 3.5, "#e9cf74")
         + '<path d="M11 12 C10 17 10 22 10 27" stroke="#ffffff" stroke-width="2" '
           'stroke-linecap="round" fill="none"/>\n'
         + '<path d="M12 4 Q18 -1 24 4 L21 6 Q18 3 15 6 Z" fill="#f3f3f3"/>\n')
    return svg(36, 40, b)


THEMES = {
    "Snow": snow,
    "Flower": flower,
    "Balloon": balloon,
    "Bubble": bubble,
    "Heart": heart_picture,
    "Santa": santa,
    "Bell": bell,
}


def main():
    os.makedirs(os.path.join(ROOT, "patterns"), exist_ok=True)
    os.makedirs(os.path.join(ROOT, "themes"), exist_ok=True)
    for name, make in PATTERNS.items():
        with open(os.path.join(ROOT, "patterns", name + ".svg"), "w") as f:
            f.write(svg(120, 120, make()))
    for name, make in THEMES.items():
        with open(os.path.join(ROOT, "themes", name + ".svg"), "w") as f:
            f.write(make())


if __name__ == "__main__":
    main()
