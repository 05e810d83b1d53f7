#!/usr/bin/python3
"""A terminal that is not ours: pyte (Debian's python3-pyte) reads the bytes a screen received
from standard input and prints what the screen then shows, so that the end-to-end tests can hold
the programs' output against a second reading.

    pyte_screen.py cp437 [ROWS]   a CP437 BBS terminal (the caller's line, the sysop's pipe):
                                  every byte is one CP437 glyph, except the controls a PC's
                                  console acts on (BEL, BS, TAB, LF, CR) and the escape sequences;
                                  a form feed and ESC [ 2 J clear the screen and home the cursor,
                                  as the PC's console driver does. A NUL is drawn blank.
    pyte_screen.py utf-8 [ROWS]   a terminal of today (the sysop's pseudo-terminal, a utf8
                                  caller): the bytes are UTF-8 with ANSI sequences

The screen is 80 columns by ROWS rows (25 when not given). Output, one line each:
  - "cursor COLUMN ROW" (1-based; a cursor past column 80 after writing the last column is
    reported on column 80);
  - ROWS rows of 80 cells, each four hex digits: the CP437 code of the character and the PC
    attribute (foreground 0-7, +8 bright, background << 4); a character CP437 lacks is "????";
  - ROWS rows of the text pyte shows, in UTF-8;
  - ROWS rows of cell colours as pyte keeps them: one token a cell, foreground, background and
    bold joined by '/', separated by spaces ("default" where no colour was set).

pyte knows no blinking, so the attribute's blink bit is always clear; SGR 1 and the bright
foregrounds 90-97 both show as bright. pyte 0.8 knows no ESC [ s and ESC [ u.
"""
import re
import sys

import pyte

# The glyphs the PC draws for the codes below 0x20 and 0x7F. Code 0 is drawn blank.
LOW_GLYPHS = ("\u0020\u263A\u263B\u2665\u2666\u2663\u2660\u2022"
              "\u25D8\u25CB\u25D9\u2642\u2640\u266A\u266B\u263C"
              "\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8"
              "\u2191\u2193\u2192\u2190\u221F\u2194\u25B2\u25BC")
DEL_GLYPH = "\u2302"

# The bytes a PC's console acts on rather than draws: BEL, BS, TAB, LF and CR (ESC starts a
# sequence). Every other code below 0x20 is a picture, and so is 0x7F; a VT terminal would act on
# VT, SO, SI, CAN and SUB or drop NUL and DEL, so those are handed to pyte as their glyphs
# instead. Form feed is the one control a BBS terminal adds.
CONSOLE_CONTROLS = {0x07, 0x08, 0x09, 0x0A, 0x0D}
SEQUENCE = re.compile(rb"\x1b\[[\x20-\x3f]*[\x40-\x7e]|\x1b[\x20-\x7e]")
CLEAR_AND_HOME = "\x1b[2J\x1b[H"

COLOURS = {"black": 0, "blue": 1, "green": 2, "cyan": 3, "red": 4, "magenta": 5, "brown": 6,
           "white": 7}


def glyph(code):
    if code < 0x20:
        return LOW_GLYPHS[code]
    if code == 0x7F:
        return DEL_GLYPH
    return bytes([code]).decode("cp437")


CP437_TO_TEXT = [chr(code) if code in CONSOLE_CONTROLS else glyph(code) for code in range(256)]
CP437_TO_TEXT[0x0C] = CLEAR_AND_HOME
TEXT_TO_CP437 = {glyph(code): code for code in range(1, 256)}
TEXT_TO_CP437[" "] = 0x20


def cp437_terminal(data):
    out = []
    at = 0
    while at < len(data):
        if data[at] == 0x1B:
            m = SEQUENCE.match(data, at)
            if m:
                seq = m.group(0).decode("ascii")
                out.append(CLEAR_AND_HOME if seq == "\x1b[2J" else seq)
                at = m.end()
            else:
                at += 1  # a broken sequence: the ESC is dropped
            continue
        out.append(CP437_TO_TEXT[data[at]])
        at += 1
    return "".join(out)


def attribute(char):
    fg = COLOURS.get(char.fg, 7)  # "default" is grey on black
    bg = COLOURS.get(char.bg, 0)
    if char.reverse:
        fg, bg = bg, fg
    return fg | (8 if char.bold else 0) | (bg << 4)


def cell(char):
    code = TEXT_TO_CP437.get(char.data)
    return "????" if code is None else "%02X%02X" % (code, attribute(char))


def main():
    encoding = sys.argv[1]
    rows = int(sys.argv[2]) if len(sys.argv) > 2 else 25
    data = sys.stdin.buffer.read()
    screen = pyte.Screen(80, rows)
    if encoding == "cp437":
        pyte.Stream(screen).feed(cp437_terminal(data))
    else:
        pyte.ByteStream(screen).feed(data)
    out = ["cursor %d %d" % (min(screen.cursor.x, 79) + 1, screen.cursor.y + 1)]
    out += ["".join(cell(screen.buffer[y][x]) for x in range(80)) for y in range(rows)]
    out += screen.display
    out += [" ".join("%s/%s/%d" % (screen.buffer[y][x].fg, screen.buffer[y][x].bg,
                                   screen.buffer[y][x].bold) for x in range(80))
            for y in range(rows)]
    sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
