#!/usr/bin/python3
"""What a caller's 80x25 terminal shows for the bytes the door sent, as Debian's pyte draws it.

    caller_screen.py utf8  FILE   a terminal of today: the bytes are UTF-8
    caller_screen.py cp437 FILE   a CP437 BBS terminal: every byte is one CP437 glyph, except the
                                  controls it acts on (NUL, BEL, BS, TAB, LF, CR, ESC and the
                                  escape sequences); a form feed and ESC [ 2 J clear the screen
                                  and home the cursor, as the PC's console driver does

Prints 25 rows of text, then 25 rows of cell colours: one token per cell, foreground, background
and bold joined by '/', tokens separated by spaces. pyte has no blink; it is not compared.
"""
import re
import sys

import pyte

# The glyphs the PC draws for 01h-1Fh; 7Fh is the house. Python's cp437 codec gives 80h-FFh.
LOW_GLYPHS = "\u263a\u263b\u2665\u2666\u2663\u2660\u2022\u25d8\u25cb\u25d9\u2642\u2640\u266a" \
             "\u266b\u263c\u25ba\u25c4\u2195\u203c\u00b6\u00a7\u25ac\u21a8\u2191\u2193\u2192" \
             "\u2190\u221f\u2194\u25b2\u25bc"
ACTED_ON = {0x00, 0x07, 0x08, 0x09, 0x0A, 0x0D}
SEQUENCE = re.compile(rb"\x1b\[[\x20-\x3f]*[\x40-\x7e]|\x1b[\x20-\x7e]")


def cp437_glyph(b):
    if b in ACTED_ON or 0x20 <= b < 0x7F:
        return chr(b)
    if b == 0x7F:
        return "\u2302"
    if b < 0x20:
        return LOW_GLYPHS[b - 1]
    return bytes([b]).decode("cp437")


def cp437_terminal(data):
    out = []
    at = 0
    while at < len(data):
        b = data[at]
        if b == 0x1B:
            m = SEQUENCE.match(data, at)
            if m:
                seq = m.group(0).decode("ascii")
                out.append(seq)
                if seq == "\x1b[2J":
                    out.append("\x1b[H")
                at = m.end()
                continue
            at += 1  # a broken sequence: the ESC is dropped
            continue
        out.append("\x1b[2J\x1b[H" if b == 0x0C else cp437_glyph(b))
        at += 1
    return "".join(out)


def main():
    charset, path = sys.argv[1], sys.argv[2]
    data = open(path, "rb").read()
    screen = pyte.Screen(80, 25)
    if charset == "utf8":
        pyte.ByteStream(screen).feed(data)
    else:
        pyte.Stream(screen).feed(cp437_terminal(data))
    for row in screen.display:
        print(row)
    for y in range(25):
        line = screen.buffer[y]
        print(" ".join("%s/%s/%d" % (line[x].fg, line[x].bg, line[x].bold) for x in range(80)))


main()
