#!/usr/bin/env python3
"""Writes the catalogue's artwork: the 44-icon strip, the banner, the link
icon and the program icon. Run from anywhere; the SVGs land beside this file.
The icons share one flat style: a 16x16 cell, a small palette, 1px outlines."""
from pathlib import Path

BLUE, DBLUE, LBLUE = "#2f6fba", "#1f4f8a", "#dbe7f5"
GREEN, ORANGE, RED = "#3a9a5b", "#e08a2b", "#c94040"
GRAY, DGRAY, LGRAY = "#8a919c", "#4b5260", "#eef0f3"
PURPLE, YELLOW, WHITE = "#7b5ea7", "#e6b422", "#ffffff"


def page(fill=WHITE):
    return (f'<path d="M3.5 1.5h6l3 3v10h-9z" fill="{fill}" stroke="{DGRAY}"/>'
            f'<path d="M9.5 1.5v3h3" fill="none" stroke="{DGRAY}"/>')


def cylinder(x=2, y=2, w=9, h=11, fill=BLUE):
    rx, ry = w / 2, 1.8
    cx = x + rx
    return (f'<path d="M{x} {y+ry}v{h-2*ry}a{rx} {ry} 0 0 0 {w} 0v{-(h-2*ry)}" '
            f'fill="{fill}" stroke="{DBLUE}"/>'
            f'<ellipse cx="{cx}" cy="{y+ry}" rx="{rx}" ry="{ry}" fill="{LBLUE}" stroke="{DBLUE}"/>'
            f'<path d="M{x} {y+h/2}a{rx} {ry} 0 0 0 {w} 0" fill="none" stroke="{LBLUE}"/>')


def window(fill=WHITE, title=BLUE):
    return (f'<rect x="1.5" y="2.5" width="13" height="11" fill="{fill}" stroke="{DGRAY}"/>'
            f'<rect x="2" y="3" width="12" height="2.5" fill="{title}"/>')


def magnifier(x=9, y=9, fill=LBLUE):
    return (f'<circle cx="{x}" cy="{y}" r="3" fill="{fill}" stroke="{DGRAY}" stroke-width="1.4"/>'
            f'<path d="M{x+2.2} {y+2.2}l3 3" stroke="{DGRAY}" stroke-width="2" stroke-linecap="round"/>')


def printer(y=0):
    return (f'<rect x="4.5" y="{1.5+y}" width="7" height="4" fill="{WHITE}" stroke="{DGRAY}"/>'
            f'<rect x="1.5" y="{5.5+y}" width="13" height="6" rx="1" fill="{GRAY}" stroke="{DGRAY}"/>'
            f'<rect x="4.5" y="{9.5+y}" width="7" height="5" fill="{WHITE}" stroke="{DGRAY}"/>'
            f'<circle cx="12" cy="{7.5+y}" r=".8" fill="{GREEN}"/>')


def arrow(down, colour):
    d = "M8 2v8M4.5 7l3.5 3.5 3.5-3.5" if down else "M8 11V3M4.5 6l3.5-3.5 3.5 3.5"
    return (f'<path d="{d}" fill="none" stroke="{colour}" stroke-width="2.2" '
            f'stroke-linecap="round" stroke-linejoin="round"/>'
            f'<path d="M2.5 11.5v2h11v-2" fill="none" stroke="{DGRAY}" stroke-width="1.4"/>')


def text(x, y, s, size=6, fill=WHITE, weight="bold"):
    return (f'<text x="{x}" y="{y}" font-family="Liberation Sans, Arial, sans-serif" '
            f'font-size="{size}" font-weight="{weight}" fill="{fill}" text-anchor="middle">{s}</text>')


def lines(x0, y0, n, step=2.5, length=7, colour=GRAY):
    return "".join(f'<path d="M{x0} {y0+i*step}h{length}" stroke="{colour}"/>' for i in range(n))


ICONS = [
    # 0 PNG image
    f'<rect x="1.5" y="2.5" width="13" height="11" fill="{LBLUE}" stroke="{DGRAY}"/>'
    f'<circle cx="5" cy="6" r="1.6" fill="{YELLOW}"/>'
    f'<path d="M2 13l4-5 3 3 2-2 3 4z" fill="{GREEN}"/>',
    # 1 database
    cylinder(3.5, 1.5, 9, 13),
    # 2 database filter
    cylinder(1.5, 1.5, 8, 11) +
    f'<path d="M8.5 8.5h7l-2.8 3.2v3.3l-1.4-.8v-2.5z" fill="{ORANGE}" stroke="{DGRAY}" stroke-width=".8"/>',
    # 3 printer with database
    printer() + cylinder(9.5, 8.5, 6, 7, GREEN),
    # 4 database all in one: database beside a grid
    cylinder(1.5, 1.5, 7, 12) +
    f'<rect x="8.5" y="6.5" width="7" height="8" fill="{WHITE}" stroke="{DGRAY}"/>'
    f'<path d="M8.5 9.2h7M8.5 11.8h7M11.8 6.5v8" stroke="{GRAY}"/>',
    # 5 print preview, second style: printed page with eye
    page() + f'<ellipse cx="8" cy="10" rx="4" ry="2.5" fill="{WHITE}" stroke="{PURPLE}"/>'
    f'<circle cx="8" cy="10" r="1.3" fill="{PURPLE}"/>',
    # 6 report parameters: page with sliders
    page() + f'<path d="M5 7h6M5 10h6M5 13h6" stroke="{GRAY}"/>'
    f'<rect x="6" y="6" width="2" height="2" fill="{PURPLE}"/><rect x="9" y="9" width="2" height="2" fill="{PURPLE}"/>'
    f'<rect x="5" y="12" width="2" height="2" fill="{PURPLE}"/>',
    # 7 PDF
    page() + f'<rect x="1.5" y="8.5" width="10" height="5" fill="{RED}"/>' + text(6.5, 12.8, "PDF", 4.6),
    # 8 searching for files
    f'<path d="M1.5 3.5h4l1 1.5h6v8h-11z" fill="{YELLOW}" stroke="{DGRAY}"/>' + magnifier(10, 9, WHITE),
    # 9 edit boxes
    f'<rect x="1.5" y="4.5" width="13" height="7" fill="{WHITE}" stroke="{BLUE}"/>'
    f'<path d="M4 6.5v3" stroke="{DGRAY}"/>' + lines(5.5, 8, 1, length=6),
    # 10 folder
    f'<path d="M1.5 3.5h5l1.5 1.5h6.5v8.5h-13z" fill="{YELLOW}" stroke="{DGRAY}"/>'
    f'<path d="M1.5 7.5h13" stroke="{ORANGE}"/>',
    # 11 download
    arrow(True, GREEN),
    # 12 upload
    arrow(False, BLUE),
    # 13 calendar
    f'<rect x="2.5" y="3.5" width="11" height="10" fill="{WHITE}" stroke="{DGRAY}"/>'
    f'<rect x="3" y="4" width="10" height="2.5" fill="{RED}"/>'
    f'<path d="M5 1.5v3M11 1.5v3" stroke="{DGRAY}"/>' + lines(4.5, 8.5, 3, 2, 7),
    # 14 status bar
    window() + f'<rect x="2" y="10.5" width="12" height="2.5" fill="{GRAY}"/>'
    f'<path d="M7 10.5v2.5" stroke="{WHITE}"/>',
    # 15 calculated fields: calculator
    f'<rect x="3.5" y="1.5" width="9" height="13" rx="1" fill="{GRAY}" stroke="{DGRAY}"/>'
    f'<rect x="5" y="3" width="6" height="3" fill="{LBLUE}"/>'
    + "".join(f'<rect x="{5+c*2.2}" y="{7.5+r*2.2}" width="1.4" height="1.4" fill="{WHITE}"/>'
              for r in range(3) for c in range(3)),
    # 16 invoice: receipt with total
    f'<path d="M3.5 1.5h9v13l-1.5-1-1.5 1-1.5-1-1.5 1-1.5-1-1.5 1z" fill="{WHITE}" stroke="{DGRAY}"/>'
    + lines(5, 4.5, 3, 2, 6) + f'<path d="M5 11h6" stroke="{GREEN}" stroke-width="1.5"/>',
    # 17 password: key
    f'<circle cx="5" cy="8" r="3" fill="{YELLOW}" stroke="{DGRAY}"/><circle cx="4.5" cy="8" r="1" fill="{WHITE}"/>'
    f'<path d="M8 8h6.5M12 8v2.5M14 8v2" stroke="{DGRAY}" stroke-width="1.5"/>',
    # 18 transparent form
    f'<rect x="1.5" y="2.5" width="13" height="11" fill="{LBLUE}" fill-opacity=".45" stroke="{BLUE}" stroke-dasharray="2 1"/>'
    f'<rect x="2" y="3" width="12" height="2.5" fill="{BLUE}" fill-opacity=".6"/>'
    f'<circle cx="8" cy="9.5" r="2.2" fill="{WHITE}" stroke="{BLUE}"/>',
    # 19 remote desktop: monitor with two-way arrow
    f'<rect x="1.5" y="1.5" width="13" height="9" fill="{LBLUE}" stroke="{DGRAY}"/>'
    f'<path d="M6 14.5h4M8 10.5v4" stroke="{DGRAY}" stroke-width="1.2"/>'
    f'<path d="M4 6h8M10 4l2 2-2 2M6 4L4 6l2 2" fill="none" stroke="{GREEN}" stroke-width="1.3"/>',
    # 20 3D cube
    f'<path d="M8 1.5l6 3v7l-6 3-6-3v-7z" fill="{ORANGE}" stroke="{DGRAY}" stroke-linejoin="round"/>'
    f'<path d="M2 4.5l6 3 6-3M8 7.5v7" fill="none" stroke="{DGRAY}"/>'
    f'<path d="M2.5 5l5.5 2.8L13.5 5 8 2z" fill="{YELLOW}"/>',
    # 21 dialogs: dialog window with two buttons
    window(LGRAY, PURPLE) + f'<rect x="3.5" y="9.5" width="4" height="2.5" fill="{WHITE}" stroke="{GRAY}"/>'
    f'<rect x="8.5" y="9.5" width="4" height="2.5" fill="{WHITE}" stroke="{GRAY}"/>',
    # 22 OpenGL: shaded triangle
    '<defs><linearGradient id="tri" x1="0" y1="0" x2="1" y2="1">'
    f'<stop offset="0" stop-color="{RED}"/><stop offset=".5" stop-color="{GREEN}"/>'
    f'<stop offset="1" stop-color="{BLUE}"/></linearGradient></defs>'
    f'<path d="M8 1.5l6.5 12.5h-13z" fill="url(#tri)" stroke="{DGRAY}" stroke-linejoin="round"/>',
    # 23 components: puzzle piece
    f'<path d="M2.5 4.5h3a2 2 0 1 1 4 0h3v3a2 2 0 1 1 0 4v3h-10z" fill="{GREEN}" stroke="{DGRAY}"/>',
    # 24 info
    f'<circle cx="8" cy="8" r="6.5" fill="{BLUE}" stroke="{DBLUE}"/>'
    f'<circle cx="8" cy="4.8" r="1.1" fill="{WHITE}"/><rect x="7" y="6.8" width="2" height="5.5" fill="{WHITE}"/>',
    # 25 source code brackets
    f'<path d="M5.5 3.5L1.5 8l4 4.5M10.5 3.5l4 4.5-4 4.5" fill="none" stroke="{BLUE}" '
    f'stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>'
    f'<path d="M9 2.5l-2 11" stroke="{ORANGE}" stroke-width="1.4" stroke-linecap="round"/>',
    # 26 help
    f'<circle cx="8" cy="8" r="6.5" fill="{GREEN}" stroke="{DGRAY}"/>' + text(8, 11.5, "?", 10),
    # 27 exit door
    f'<path d="M2.5 1.5h7v13h-7z" fill="{ORANGE}" stroke="{DGRAY}"/>'
    f'<circle cx="8" cy="8.5" r=".8" fill="{DGRAY}"/>'
    f'<path d="M10 8h5M13 6l2 2-2 2" fill="none" stroke="{RED}" stroke-width="1.5" stroke-linecap="round"/>',
    # 28 objects: linked class boxes
    f'<rect x="4.5" y="1.5" width="7" height="5" fill="{PURPLE}" stroke="{DGRAY}"/>'
    f'<rect x="1.5" y="10.5" width="5" height="4" fill="{LBLUE}" stroke="{DGRAY}"/>'
    f'<rect x="9.5" y="10.5" width="5" height="4" fill="{LBLUE}" stroke="{DGRAY}"/>'
    f'<path d="M8 6.5v2M4 10.5v-2h8v2" fill="none" stroke="{DGRAY}"/>',
    # 29 network: three linked computers
    f'<path d="M8 5v4M4 12l4-3 4 3" fill="none" stroke="{DGRAY}"/>'
    f'<rect x="5.5" y="1.5" width="5" height="4" fill="{LBLUE}" stroke="{DBLUE}"/>'
    f'<rect x="1.5" y="10.5" width="5" height="4" fill="{LBLUE}" stroke="{DBLUE}"/>'
    f'<rect x="9.5" y="10.5" width="5" height="4" fill="{LBLUE}" stroke="{DBLUE}"/>',
    # 30 threads: parallel strands
    "".join(f'<path d="M2 {y}c3-2 5 2 8 0s3-1 4 0" fill="none" stroke="{c}" stroke-width="1.6"/>'
            for y, c in ((4, BLUE), (8, GREEN), (12, ORANGE))),
    # 31 library: gear in a box
    f'<rect x="1.5" y="1.5" width="13" height="13" rx="2" fill="{LGRAY}" stroke="{DGRAY}"/>'
    f'<circle cx="8" cy="8" r="3.5" fill="none" stroke="{BLUE}" stroke-width="2.4" stroke-dasharray="1.8 1"/>'
    f'<circle cx="8" cy="8" r="1.4" fill="{BLUE}"/>',
    # 32 gear
    f'<circle cx="8" cy="8" r="5" fill="none" stroke="{GRAY}" stroke-width="3" stroke-dasharray="2.2 1.7"/>'
    f'<circle cx="8" cy="8" r="3.5" fill="{GRAY}" stroke="{DGRAY}"/><circle cx="8" cy="8" r="1.5" fill="{WHITE}"/>',
    # 33 globe
    f'<circle cx="8" cy="8" r="6.5" fill="{LBLUE}" stroke="{BLUE}"/>'
    f'<path d="M1.5 8h13M8 1.5c-3 3-3 10 0 13M8 1.5c3 3 3 10 0 13" fill="none" stroke="{BLUE}"/>',
    # 34 mail
    f'<rect x="1.5" y="3.5" width="13" height="9" fill="{WHITE}" stroke="{DGRAY}"/>'
    f'<path d="M1.5 3.5L8 9l6.5-5.5" fill="none" stroke="{ORANGE}" stroke-width="1.2"/>',
    # 35 chart
    f'<path d="M1.5 1.5v13h13" fill="none" stroke="{DGRAY}"/>'
    f'<rect x="3.5" y="8" width="2.5" height="6" fill="{BLUE}"/><rect x="7" y="5" width="2.5" height="9" fill="{GREEN}"/>'
    f'<rect x="10.5" y="2.5" width="2.5" height="11.5" fill="{ORANGE}"/>',
    # 36 currency converter: coin with arrows
    f'<circle cx="7" cy="7" r="5.5" fill="{YELLOW}" stroke="{DGRAY}"/>' + text(7, 10, "$", 8, DGRAY) +
    f'<path d="M10 13.5h4.5M12.5 11.5l2 2-2 2" fill="none" stroke="{GREEN}" stroke-width="1.3"/>',
    # 37 print preview: page with magnifier
    page() + lines(5, 5, 2, 2, 4) + magnifier(8.5, 10),
    # 38 list view
    "".join(f'<rect x="1.5" y="{1.5+i*4.5}" width="3" height="3" fill="{c}"/>'
            f'<path d="M6 {3+i*4.5}h8.5" stroke="{DGRAY}" stroke-width="1.2"/>'
            for i, c in enumerate((BLUE, GREEN, ORANGE))),
    # 39 generic list: list with a type badge
    lines(1.5, 3, 3, 3, 7, DGRAY) + f'<rect x="8.5" y="8.5" width="7" height="7" rx="1" fill="{PURPLE}"/>'
    + text(12, 14, "T", 6.5),
    # 40 binary reader
    f'<rect x="1.5" y="1.5" width="13" height="13" rx="1" fill="{DGRAY}"/>'
    + text(8, 7.2, "01", 5.5, GREEN) + text(8, 13.2, "10", 5.5, GREEN),
    # 41 brush
    f'<path d="M14 2L7.5 8.5" stroke="{ORANGE}" stroke-width="2.2" stroke-linecap="round"/>'
    f'<path d="M7 8l1.5 1.5L8 11c-1 1.5-3 3.5-6.5 3.5 1-1 1-3 2.5-4.5z" fill="{PURPLE}" stroke="{DGRAY}" stroke-width=".8"/>',
    # 42 binary files and lists: page of bits
    page() + text(8, 8.5, "01", 4.5, BLUE) + text(8, 13, "11", 4.5, BLUE),
    # 43 folder to ZIP
    f'<path d="M1.5 3.5h5l1.5 1.5h6.5v8.5h-13z" fill="{YELLOW}" stroke="{DGRAY}"/>'
    + "".join(f'<rect x="{7 + (i % 2)}" y="{5+i*1.6}" width="1.3" height="1" fill="{DGRAY}"/>' for i in range(5))
    + f'<rect x="6.5" y="12" width="3" height="2" fill="{GRAY}" stroke="{DGRAY}" stroke-width=".6"/>',
]

HEAD = '<?xml version="1.0" encoding="UTF-8"?>\n'


def strip():
    cells = "\n".join(f'<g transform="translate({i*16} 0)">{s}</g>' for i, s in enumerate(ICONS))
    return (HEAD + f'<svg xmlns="http://www.w3.org/2000/svg" width="{16*len(ICONS)}" height="16" '
            f'viewBox="0 0 {16*len(ICONS)} 16">\n{cells}\n</svg>\n')


def banner():
    return HEAD + f'''<svg xmlns="http://www.w3.org/2000/svg" width="1134" height="45" viewBox="0 0 1134 45">
<defs><linearGradient id="sky" x1="0" y1="0" x2="1" y2="0">
<stop offset="0" stop-color="{DBLUE}"/><stop offset=".55" stop-color="{BLUE}"/><stop offset="1" stop-color="{WHITE}"/>
</linearGradient></defs>
<rect width="1134" height="45" fill="url(#sky)"/>
<g transform="translate(12 8)">
<rect x="0" y="0" width="13" height="13" rx="2" fill="{ORANGE}"/><rect x="16" y="0" width="13" height="13" rx="2" fill="{YELLOW}"/>
<rect x="0" y="16" width="13" height="13" rx="2" fill="{GREEN}"/><rect x="16" y="16" width="13" height="13" rx="2" fill="{WHITE}"/>
</g>
<text x="52" y="30" font-family="Liberation Sans, Arial, sans-serif" font-size="22" font-weight="bold" fill="{WHITE}">Tuvrenna Collection</text>
<text x="316" y="30" font-family="Liberation Sans, Arial, sans-serif" font-size="13" fill="{LBLUE}">examples and applications</text>
</svg>
'''


def link_icon():
    return (HEAD + '<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">'
            f'<path d="M1.5 2.5h2l2 8h7l1.5-5.5h-9.5" fill="none" stroke="{DGRAY}" stroke-width="1.3" stroke-linejoin="round"/>'
            f'<circle cx="6.5" cy="13" r="1.3" fill="{BLUE}"/><circle cx="11.5" cy="13" r="1.3" fill="{BLUE}"/>'
            f'<path d="M7 7h5" stroke="{GREEN}" stroke-width="1.5"/></svg>\n')


def program_icon():
    return HEAD + f'''<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">
<rect x="2" y="2" width="60" height="60" rx="10" fill="{BLUE}"/>
<rect x="10" y="10" width="20" height="20" rx="4" fill="{ORANGE}"/><rect x="34" y="10" width="20" height="20" rx="4" fill="{YELLOW}"/>
<rect x="10" y="34" width="20" height="20" rx="4" fill="{GREEN}"/><rect x="34" y="34" width="20" height="20" rx="4" fill="{WHITE}"/>
<path d="M40 39l10 5-10 5z" fill="{BLUE}"/>
</svg>
'''


if __name__ == "__main__":
    here = Path(__file__).resolve().parent
    assert len(ICONS) == 44, len(ICONS)
    for name, body in (("icons.svg", strip()), ("banner.svg", banner()),
                       ("link.svg", link_icon()), ("oskavo.svg", program_icon())):
        (here / name).write_text(body, encoding="utf-8")
