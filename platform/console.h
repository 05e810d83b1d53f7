#pragma once
// The local output stream and how the local screen is presented on the host:
// drawn on a terminal, written raw to a pipe or file, or kept in memory only.
#include <cstddef>
#include <cstdint>
#include <string_view>

enum class ConsoleMode {
    Memory, // tests: nothing leaves the process
    Tty,    // standard output is a terminal: raw mode, the screen drawn in UTF-8 and colour
    Pipe,   // standard output is a pipe or file: the raw local stream goes there
    Hidden, // standard output is the caller's line: nothing is shown
};

// Chooses the presentation from standard output; stdoutIsLine when the caller's line is there.
void ConsoleStart(bool stdoutIsLine);
void ConsoleUseMemory(); // the in-memory backend (the default until ConsoleStart)
ConsoleMode CurrentConsoleMode();
// How many of the screen's top rows the sysop's terminal was too short to show when the console
// started (0 on 25 rows or more, and when nothing is drawn); it shows the bottom rows.
int ConsoleRowsNotShown();
void ConsoleStop(); // restores the terminal; safe to call more than once
// A set-up mistake ends the program: at ConsoleStop the last screen is written out again as
// text once the terminal has left its alternate screen, so it stays readable, and line goes to
// standard error after it ("skoriv: " in front).
void ConsoleReportAtStop(std::string_view line);
// A line the door went on after (a log it could not write, or would not write through a link),
// for standard error at ConsoleStop with "skoriv: " in front, before the set-up mistake's; a
// line noted again is written once.
void ConsoleNoteAtStop(std::string_view line);
// A write to standard output (Pipe or Tty mode) has failed since the last time this was
// asked (each failure is reported once); the door turns it into its run-time error.
bool ConsoleWriteFailed();

// The local output stream: through the console ANSI driver into LocalScreen, and on to standard
// output in Pipe mode.
void LocalStreamWrite(std::string_view bytes);
void LocalStreamWriteByte(uint8_t b);
// A display may keep out of the stream the lines that scroll away before anyone could see them
// (not in Pipe mode, where every byte goes on): LocalStreamSkipped counts such bytes as written.
// While a hold is on, the stream does not present the screen, so a screen whose rows are still
// being redrawn after such lines never reaches the terminal.
void LocalStreamSkipped(std::size_t bytes);
void LocalStreamHold(bool hold);

// Draws the changed cells on the terminal (Tty mode); called before every sleep.
void PresentScreen();
