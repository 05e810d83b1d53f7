#!/usr/bin/python3
"""An 80x25 terminal that is not ours: pyte (Debian's python3-pyte) reads a byte stream from
standard input and prints what the screen then shows, so that the harness can hold the door's
output against a second reading.

    pyte_screen.py cp437    the caller's line: code page 437 with ANSI sequences; form feed
                            clears the screen, as in a terminal program for bulletin boards
    pyte_screen.py utf-8    the sysop's terminal: UTF-8 with ANSI sequences

Output: the line "cursor COLUMN ROW" (1-based; a cursor past column 80 after writing the last
column is reported on column 80), then 25 lines of 80 cells, each cell four hex digits: the CP437
code of the character and the PC attribute (foreground 0-7, +8 bright, background << 4).

pyte knows no blinking, so the attribute's blink bit is always clear; SGR 1 and the bright
foregrounds 90-97 both show as bright. pyte 0.8 knows no ESC [ s and ESC [ u (the door sends
neither).
"""

import sys

import pyte

# The glyphs the PC draws for the codes below 0x20 and 0x7F. Code 0 is drawn blank.
LOW_GLYPHS = ("\u0020\u263A\u263B\u2665\u2666\u2663\u2660\u2022"
              "\u25D8\u25CB\u25D9\u2642\u2640\u266A\u266B\u263C"
              "\u25BA\u25C4\u2195\u203C\u00B6\u00A7\u25AC\u21A8"
              "\u2191\u2193\u2192\u2190\u221F\u2194\u25B2\u25BC")
DEL_GLYPH = "\u2302"

# The bytes a PC's console acts on rather than draws: BEL, BS, TAB, LF, CR and ESC. Every other
# code below 0x20 is a picture, and so is 0x7F; a VT terminal would act on VT, SO, SI, CAN and SUB
# or drop NUL and DEL, so those are handed to pyte as their glyphs instead. Form feed is the one
# control a BBS terminal adds (see decode).
CONSOLE_CONTROLS = {0x07, 0x08, 0x09, 0x0A, 0x0D, 0x1B}

COLOURS = {"black": 0, "blue": 1, "green": 2, "cyan": 3, "red": 4, "magenta": 5, "brown": 6,
           "white": 7}


def glyph(code):
    if code < 0x20:
        return LOW_GLYPHS[code]
    if code == 0x7F:
        return DEL_GLYPH
    return bytes([code]).decode("cp437")


CP437_TO_TEXT = [chr(code) if code in CONSOLE_CONTROLS else glyph(code) for code in range(256)]
CP437_TO_TEXT[0x0C] = "\f"  # see decode
TEXT_TO_CP437 = {glyph(code): code for code in range(1, 256)}
TEXT_TO_CP437[" "] = 0x20


def decode(data, encoding):
    if encoding == "cp437":
        # A terminal program for bulletin boards clears its screen on form feed.
        return "".join(CP437_TO_TEXT[b] for b in data).replace("\f", "\x1b[2J\x1b[H")
    text = data.decode("utf-8", errors="replace")
    # The sysop's terminal gets the glyphs themselves; the control bytes it gets are its own.
    return text


def attribute(char):
    fg = COLOURS.get(char.fg, 7)  # "default" is grey on black
    bg = COLOURS.get(char.bg, 0)
    if char.reverse:
        fg, bg = bg, fg
    return fg | (8 if char.bold else 0) | (bg << 4)


def main():
    encoding = sys.argv[1] if len(sys.argv) > 1 else "cp437"
    screen = pyte.Screen(80, 25)
    stream = pyte.Stream(screen)
    stream.feed(decode(sys.stdin.buffer.read(), encoding))
    out = ["cursor %d %d" % (min(screen.cursor.x, 79) + 1, screen.cursor.y + 1)]
    for y in range(25):
        row = screen.buffer[y]
        cells = []
        for x in range(80):
            char = row[x]
            code = TEXT_TO_CP437.get(char.data)
            if code is None:
                sys.stderr.write("row %d column %d: %r is not a CP437 glyph\n"
                                 % (y + 1, x + 1, char.data))
                return 1
            cells.append("%02X%02X" % (code, attribute(char)))
        out.append("".join(cells))
    sys.stdout.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
