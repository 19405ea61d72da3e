#!/usr/bin/env python3
"""Writes the editor's icons (art/editor) as SVG.

One style for all: a 48x48 rounded tile in slate blue with a white line glyph, round caps and
joins, and the orange accent where a glyph needs one. Vector only, so the icons stay sharp when
the stage is scaled to a large window.
Run from the repository root: scripts/make-editor-art.py
"""
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "art", "editor")
ORANGE = "#F79E00"

TILE = ('<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1">'
        '<stop offset="0" stop-color="#35556F"/><stop offset="1" stop-color="#1D3142"/>'
        '</linearGradient></defs>\n'
        '<rect x="1" y="1" width="46" height="46" rx="10" fill="url(#g)" '
        'stroke="#FFFFFF" stroke-opacity="0.18" stroke-width="1"/>\n')


def line(d, colour="#FFFFFF", width=3):
    return (f'<path d="{d}" fill="none" stroke="{colour}" stroke-width="{width}" '
            'stroke-linecap="round" stroke-linejoin="round"/>\n')


def fill(d, colour="#FFFFFF"):
    return f'<path d="{d}" fill="{colour}"/>\n'


def circle(cx, cy, r, colour="#FFFFFF", width=3, filled=False):
    if filled:
        return f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="{colour}"/>\n'
    return (f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="none" stroke="{colour}" '
            f'stroke-width="{width}"/>\n')


def text(t, size=18, colour="#FFFFFF"):
    return (f'<text x="24" y="{24 + size * 0.36:.1f}" font-family="Liberation Sans, Arial" '
            f'font-weight="bold" font-size="{size}" fill="{colour}" text-anchor="middle">{t}'
            '</text>\n')


FRAME = "M12 15 H36 V33 H12 Z"

ICONS = {
    # the six effect pages
    "ed_entry": line(FRAME) + line("M6 24 H20 M15 19 L20 24 L15 29", ORANGE),
    "ed_exit": line(FRAME) + line("M28 24 H42 M37 19 L42 24 L37 29", ORANGE),
    "ed_slide": line(FRAME) + circle(24, 24, 5, ORANGE) + line("M29 29 L33 33", ORANGE),
    "ed_music": line("M19 32 V13 L34 10 V29") + circle(16, 32, 4, ORANGE, filled=True)
    + circle(31, 29, 4, ORANGE, filled=True),
    "ed_caption": line("M13 14 H35 M24 14 V35") + line("M16 38 H32", ORANGE),
    "ed_theme": line("M24 11 V37 M13 17.5 L35 30.5 M13 30.5 L35 17.5")
    + circle(24, 24, 3, ORANGE, filled=True),
    # the main screen's buttons
    "ed_more": circle(14, 24, 3, filled=True) + circle(24, 24, 3, filled=True)
    + circle(34, 24, 3, filled=True),
    "ed_close": line("M16 16 L32 32 M32 16 L16 32"),
    "ed_preview": fill("M18 13 L36 24 L18 35 Z", ORANGE),
    "ed_save": line("M13 12 H31 L36 17 V36 H13 Z") + line("M18 12 V19 H29 V12")
    + line("M18 36 V27 H31 V36", ORANGE),
    "ed_open": line("M10 16 H20 L23 19 H37 V34 H10 Z") + line("M10 23 H37", ORANGE),
    "ed_export": line("M13 22 V35 H35 V22") + line("M24 28 V10 M18 16 L24 10 L30 16", ORANGE),
    "ed_share": circle(15, 24, 4) + circle(33, 14, 4) + circle(33, 34, 4)
    + line("M19 22 L29 16 M19 26 L29 32", ORANGE),
    "ed_browse": line("M11 14 H37 V34 H11 Z") + line("M11 31 L20 22 L27 29 L31 25 L37 31")
    + circle(30, 19, 2.5, ORANGE, filled=True),
    "ed_swap": line("M13 19 H33 M28 14 L33 19 L28 24") + line("M35 29 H15 M20 24 L15 29 L20 34",
                                                               ORANGE),
    "ed_prev": line("M29 13 L18 24 L29 35"),
    "ed_next": line("M19 13 L30 24 L19 35"),
    "ed_ok": line("M13 25 L21 33 L36 16", ORANGE, 4),
    "ed_sort": line("M16 12 V36 M11 17 L16 12 L21 17") + line("M32 36 V12 M27 31 L32 36 L37 31",
                                                               ORANGE),
    "ed_move_up": line("M24 36 V13 M15 22 L24 13 L33 22"),
    "ed_move_down": line("M24 12 V35 M15 26 L24 35 L33 26"),
    "ed_delete": line("M14 16 H34 M20 16 V12 H28 V16") + line("M16 16 L18 36 H30 L32 16")
    + line("M22 21 V31 M26 21 V31", ORANGE, 2),
    "ed_new_file": line("M15 10 H28 L34 16 V38 H15 Z") + line("M24 20 V32 M18 26 H30", ORANGE),
    # the MORE menu
    "ed_help": circle(24, 24, 13) + text("?", 18, ORANGE),
    "ed_about": circle(24, 24, 13) + line("M24 22 V31", ORANGE) + circle(24, 17, 2, ORANGE,
                                                                          filled=True),
    "ed_website": circle(24, 24, 13) + line("M11 24 H37 M24 11 C17 17 17 31 24 37 "
                                            "C31 31 31 17 24 11", ORANGE, 2),
    "ed_report": line("M24 10 L39 36 H9 Z") + line("M24 19 V27", ORANGE)
    + circle(24, 31.5, 1.8, ORANGE, filled=True),
    "ed_download": line("M13 30 V36 H35 V30") + line("M24 10 V28 M18 22 L24 28 L30 22", ORANGE),
    "ed_video": line("M10 13 H38 V35 H10 Z") + line("M10 18 H38 M10 30 H38", width=2)
    + fill("M21 20 L29 24 L21 28 Z", ORANGE),
    # the help mode's marker, drawn over each button
    "ed_help_icon": circle(24, 24, 17, ORANGE, filled=True) + text("?", 26),
}


def main():
    os.makedirs(ROOT, exist_ok=True)
    for name, body in ICONS.items():
        with open(os.path.join(ROOT, name + ".svg"), "w") as f:
            f.write('<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" '
                    'viewBox="0 0 48 48">\n')
            if name != "ed_help_icon":
                f.write(TILE)
            f.write(body)
            f.write("</svg>\n")


if __name__ == "__main__":
    main()
