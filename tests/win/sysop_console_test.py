#!/usr/bin/python3
# The sysop's console on Windows, under Wine: a program whose standard streams are a terminal gets
# a console of Wine's own, shown on that terminal, so a pseudo-terminal of the host's stands for
# the sysop's window and pyte reads what it shows. The screen is drawn there in colour and box
# characters, the keys a terminal sends arrive as the PC's (the program names them at its end),
# and Ctrl-C ends the program as the sysop's Ctrl-Break (exit code 255) with the alternate screen
# left. Wine's console counts the bytes of escape sequences as columns where a row fills up, so
# rows come out shifted or cut at their ends: only the start of the first row is judged.
#
#   sysop_console_test.py WINE-RUN PREFIX PROGRAM.exe
import fcntl
import os
import pty
import select
import struct
import sys
import termios
import time

import pyte

runner, prefix, program = sys.argv[1:4]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


pid, fd = pty.fork()
if pid == 0:
    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
    os.execv(runner, [runner, prefix, program])

screen = pyte.Screen(80, 25)
stream = pyte.ByteStream(screen)
received = bytearray()


def read_until(done, seconds):
    """Feeds pyte what the terminal gets until done() or the time is up; False when it closed."""
    end = time.monotonic() + seconds
    while not done() and time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if not ready:
            continue
        try:
            data = os.read(fd, 65536)
        except OSError:
            return False
        if not data:
            return False
        received.extend(data)
        stream.feed(data)
    return done()


def row(n):
    return screen.display[n - 1].rstrip()


check(read_until(lambda: row(1).startswith("Wall ░▒"), 60), "the screen was not drawn: %r" % row(1))
cell = screen.buffer[0][0]
check((cell.fg, cell.bg, cell.bold) == ("brown", "blue", True),
      "Wall is not bold yellow on blue: %s" % ((cell.fg, cell.bg, cell.bold),))
drawn = len(received)

# F1, the up arrow, Alt-X, a letter and Home as a terminal sends them.
for sent in [b"\x1bOP", b"\x1b[A", b"\x1bx", b"a", b"\x1b[H"]:
    os.write(fd, sent)
    read_until(lambda: False, 0.5)

os.write(fd, b"\x03")
read_until(lambda: False, 20)  # to the end of the program, when the terminal closes
_, status = os.waitpid(pid, 0)
check(os.waitstatus_to_exitcode(status) == 255,
      "Ctrl-C ended with %d" % os.waitstatus_to_exitcode(status))
check(b"\x1b[?1049l" in received[drawn:], "the alternate screen was not left")
# The line after the end, where Wine's console may have wrapped it (its cursor is off by the
# columns it gave the escape sequences).
shown = " ".join(" ".join(line.split()) for line in screen.display if line.strip())
want = "keys: 00 3b 00 48 00 2d 61 00 47."
check(want in shown, "the keys were not %r: %r" % (want, shown))

for failure in failures:
    print("FAIL:", failure)
sys.exit(1 if failures else 0)
