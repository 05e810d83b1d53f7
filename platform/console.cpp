// The local output stream and its presentation on the host. Every byte of the stream goes
// through the console ANSI driver into LocalScreen; then, by mode:
//
//   Memory    nothing leaves the process (tests; the default until ConsoleStart)
//   Hidden    standard output is the caller's line: nothing is shown, the screen still exists
//   Pipe      standard output is a pipe or file: the raw bytes of the stream go there unchanged,
//             buffered, flushed by PresentScreen, ConsoleStop and a full buffer
//   Terminal  standard output is a terminal: raw mode, the alternate screen, and LocalScreen
//             drawn in UTF-8 and ANSI colours; only cells that differ from what the terminal
//             shows are sent, hidden cursor while drawing, one write per PresentScreen; after
//             a resize of the window everything is drawn again. A terminal of fewer
//             than 25 rows shows the bottom of the screen: the status bar and the text above it
//
// PresentScreen runs before every sleep of the idle wait and in ConsoleStop; a long burst of
// output presents itself at most every PresentIntervalMs, the clock looked at every 512 bytes.
//
// What the host itself does (raw mode, the window's size, the writes that never block) is the
// terminal's (platform/terminal.h), so this file is the same for every host.
//
// Contents: record; drawing; start and stop; the stream.
#include "platform/console.h"
#include "platform/clock.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/screen.h"
#include "platform/terminal.h"

namespace {

constexpr size_t PipeBufferLimit = 16384; // Pipe mode flushes a buffer this full at once
constexpr unsigned PresentCheckBytes = 512;
constexpr long long PresentIntervalMs = 50;
// Standard output that takes nothing (a board that logs the door's output and stopped reading)
// must not hold the door: a flush waits this long for room at most, and not at all while the
// previous flush had to drop bytes.
constexpr int RoomWaitMs = 500;

// Entering: alternate screen, cursor hidden, colours reset, cleared. Leaving: the reverse.
constexpr std::string_view EnterTerminal = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
constexpr std::string_view LeaveTerminal = "\x1b[0m\x1b[?25h\x1b[?1049l";

struct ConsoleState {
    ConsoleMode Mode = ConsoleMode::Memory; // ConsoleStart, ConsoleUseMemory
    bool Drawing = false;                   // Tty mode entered and not yet stopped (ConsoleStart,
                                            // ConsoleStop)
    int OutFd = 1;                          // where Pipe and Tty output goes (ConsoleStart)
    std::string Out; // bytes gathered for OutFd (LocalStreamWrite, PresentScreen)
    ScreenCell Shown[ScreenRows][ScreenColumns]; // what the terminal shows (PresentScreen)
    bool ShownKnown = false;   // Shown is the terminal's content; false draws every cell
    int ShownAttr = -1;        // the terminal's current attribute, -1 unknown
    int ShownColumn = 0;       // the terminal's cursor, 0 unknown (after column 80 the
    int ShownRow = 0;          // terminal's pending wrap makes it unknown)
    int ShownCursorColumn = 0; // where the visible cursor was left by the last present
    int ShownCursorRow = 0;
    int HiddenRows = 0;           // top rows a short terminal cannot show (TerminalRowsHidden)
    int HiddenRowsAtStart = 0;    // HiddenRows when the console started (ConsoleStart)
    unsigned BytesSinceCheck = 0; // LocalStreamWrite, reset at each clock check
    bool Held = false;            // LocalStreamHold: the stream presents nothing meanwhile
    long long LastPresentMs = 0;  // PresentScreen
    bool WriteFailed = false;     // a write to standard output failed (FlushOut)
    bool Dropping = false;        // the last flush found no room and dropped bytes (FlushOut)
    std::string Report;           // a set-up mistake for standard error (ConsoleReportAtStop,
                                  // cleared by ConsoleStop once written)
    std::string Notes;            // lines for standard error, each ended by LF (ConsoleNoteAtStop,
                                  // cleared by ConsoleStop once written)
};
ConsoleState Console;

// A terminal of fewer rows than the screen shows its bottom rows: the status bar stays in view.
// A size that cannot be read counts as the screen's own.
int TerminalRowsHidden(int fd) {
    const int rows = TerminalRows(fd);
    if (rows == 0) return 0;
    return std::max(0, ScreenRows - rows);
}

// Writes what standard output takes without blocking; what finds no room in time is dropped.
// On a terminal the screen is then drawn afresh at the next present, since a cut drawing leaves
// the terminal's content unknown.
void FlushOut() {
    if (Console.Out.empty()) return;
    std::string_view rest(Console.Out);
    bool failed = false;
    const std::size_t written =
        WriteWithinWait(Console.OutFd, rest, Console.Dropping ? 0 : RoomWaitMs, failed);
    if (failed) {
        Console.WriteFailed = true;
        rest = {};
    } else {
        rest.remove_prefix(written);
    }
    Console.Dropping = !rest.empty() && !Console.WriteFailed;
    if (Console.Dropping && Console.Mode == ConsoleMode::Tty) {
        Console.ShownKnown = false;
        Console.ShownAttr = -1;
        Console.ShownColumn = Console.ShownRow = 0;
        for (bool& d : LocalScreen.RowDirty)
            d = true;
    }
    Console.Out.clear();
}

// ---- Drawing ---------------------------------------------------------------------------------

void AppendNumber(std::string& out, int n) {
    out += std::to_string(n);
}

void AppendMove(std::string& out, int column, int row) {
    out += "\x1b[";
    AppendNumber(out, row);
    out += ';';
    AppendNumber(out, column);
    out += 'H';
}

bool Differs(int r, int c) {
    const ScreenCell& cell = LocalScreen.Cells[r - 1][c - 1];
    const ScreenCell& shown = Console.Shown[r - 1][c - 1];
    return cell.Char != shown.Char || cell.Attr != shown.Attr;
}

// The terminal's cursor is at (c, r) and a changed cell follows within a few columns: writing the
// unchanged cells in between is shorter than a cursor move.
bool ChangeSoon(int r, int c) {
    if (Console.ShownRow != r || Console.ShownColumn != c) return false;
    for (int next = c + 1; next <= ScreenColumns && next <= c + 4; next++)
        if (Differs(r, next)) return true;
    return false;
}

// Appends the drawing of every changed cell to Console.Out; true when something was drawn.
bool DrawChangedCells() {
    TextScreen& s = LocalScreen;
    bool drew = false;
    for (int r = 1; r <= ScreenRows; r++) {
        if (!s.RowDirty[r - 1] && Console.ShownKnown) continue;
        s.RowDirty[r - 1] = false;
        if (r <= Console.HiddenRows) continue; // above the short terminal's top
        for (int c = 1; c <= ScreenColumns; c++) {
            const ScreenCell& cell = s.Cells[r - 1][c - 1];
            ScreenCell& shown = Console.Shown[r - 1][c - 1];
            if (Console.ShownKnown && !Differs(r, c) && !(drew && ChangeSoon(r, c))) continue;
            if (!drew) Console.Out += "\x1b[?25l";
            drew = true;
            if (Console.ShownColumn != c || Console.ShownRow != r)
                AppendMove(Console.Out, c, r - Console.HiddenRows);
            if (Console.ShownAttr != cell.Attr) AppendAttributeSequence(Console.Out, cell.Attr);
            AppendCodePage437Utf8(Console.Out, cell.Char);
            shown = cell;
            Console.ShownAttr = cell.Attr;
            Console.ShownRow = r;
            Console.ShownColumn = c < ScreenColumns ? c + 1 : 0;
        }
    }
    Console.ShownKnown = true;
    return drew;
}

void PresentTerminal() {
    if (TerminalResized()) { // after a resize the whole screen is drawn afresh
        Console.HiddenRows = TerminalRowsHidden(Console.OutFd);
        Console.Out += "\x1b[0m\x1b[2J";
        Console.ShownKnown = false;
        Console.ShownAttr = -1;
        Console.ShownColumn = Console.ShownRow = 0;
    }
    bool drew = DrawChangedCells();
    int column = LocalScreen.CursorColumn, row = LocalScreen.CursorRow;
    if (drew || column != Console.ShownCursorColumn || row != Console.ShownCursorRow) {
        AppendMove(Console.Out, column, std::max(1, row - Console.HiddenRows));
        Console.Out += "\x1b[?25h";
        Console.ShownColumn = column;
        Console.ShownRow = std::max(row, Console.HiddenRows + 1);
        Console.ShownCursorColumn = column;
        Console.ShownCursorRow = row;
    }
    FlushOut();
}

} // namespace

// ---- Start and stop --------------------------------------------------------------------------

void ConsoleStart(bool stdoutIsLine) {
    Console = ConsoleState();
    if (stdoutIsLine) {
        Console.Mode = ConsoleMode::Hidden;
        return;
    }
    if (TerminalEnterRaw(Console.OutFd)) {
        Console.Mode = ConsoleMode::Tty;
        Console.Drawing = true;
        Console.HiddenRows = Console.HiddenRowsAtStart = TerminalRowsHidden(Console.OutFd);
        TerminalSetLeaveSequence(Console.OutFd, LeaveTerminal);
        Console.Out += EnterTerminal;
        for (bool& d : LocalScreen.RowDirty)
            d = true;
        TerminalWatchResize();
    } else {
        Console.Mode = ConsoleMode::Pipe;
    }
    // An exit() that skips main's ConsoleStop still flushes and restores; registered after the
    // terminal's own exit handler, so it runs before it.
    static bool stopAtExit = false;
    if (!stopAtExit) std::atexit(ConsoleStop);
    stopAtExit = true;
    PresentScreen();
}

void ConsoleUseMemory() {
    if (Console.Mode != ConsoleMode::Memory) ConsoleStop();
    Console = ConsoleState();
}

ConsoleMode CurrentConsoleMode() {
    return Console.Mode;
}

int ConsoleRowsNotShown() {
    return Console.HiddenRowsAtStart;
}

// The screen's rows as UTF-8 text without colours, blank rows at the bottom left out.
static std::string ScreenAsText() {
    int lastRow = 0;
    std::string rows[ScreenRows];
    for (int r = 1; r <= ScreenRows; r++) {
        int end = ScreenColumns;
        while (end > 0 && (LocalScreen.Cells[r - 1][end - 1].Char == ' ' ||
                           LocalScreen.Cells[r - 1][end - 1].Char == 0))
            end--;
        for (int c = 1; c <= end; c++)
            AppendCodePage437Utf8(rows[r - 1], LocalScreen.Cells[r - 1][c - 1].Char);
        if (end > 0) lastRow = r;
    }
    std::string text;
    for (int r = 1; r <= lastRow; r++)
        text += rows[r - 1] + "\n";
    return text;
}

void ConsoleStop() {
    bool wasDrawing = Console.Mode == ConsoleMode::Tty && Console.Drawing;
    if (wasDrawing) {
        PresentTerminal();
        Console.Drawing = false;
    }
    FlushOut();
    TerminalRestore(); // the keyboard's terminal too, when standard input is one
    if (!Console.Notes.empty() && Console.Mode != ConsoleMode::Memory)
        WriteBounded(2, Console.Notes);
    Console.Notes.clear();
    if (!Console.Report.empty() && Console.Mode != ConsoleMode::Memory) {
        if (wasDrawing) WriteBounded(Console.OutFd, ScreenAsText());
        WriteBounded(2, "skoriv: " + Console.Report + "\n");
        Console.Report.clear();
    }
}

void ConsoleReportAtStop(std::string_view line) {
    Console.Report = line;
}

void ConsoleNoteAtStop(std::string_view line) {
    const std::string text = "skoriv: " + std::string(line) + "\n";
    const std::string lines = "\n" + Console.Notes;
    if (lines.find("\n" + text) == std::string::npos) Console.Notes += text;
}

bool ConsoleWriteFailed() {
    const bool failed = Console.WriteFailed;
    Console.WriteFailed = false; // reported once
    return failed;
}

// ---- The stream ------------------------------------------------------------------------------

void PresentScreen() {
    if (Console.Mode == ConsoleMode::Tty && Console.Drawing) {
        PresentTerminal();
        Console.LastPresentMs = MonotonicMilliseconds();
    } else if (Console.Mode == ConsoleMode::Pipe) {
        FlushOut();
    }
    Console.BytesSinceCheck = 0;
}

// The stream presents the screen now and then on its own, at most every PresentIntervalMs, the
// clock looked at every PresentCheckBytes bytes shown (or left out as unseen).
static void CountStreamBytes(std::size_t bytes) {
    if (Console.Mode != ConsoleMode::Tty || !Console.Drawing) return;
    Console.BytesSinceCheck =
        unsigned(std::min<std::size_t>(Console.BytesSinceCheck + bytes, PresentCheckBytes));
    if (Console.BytesSinceCheck >= PresentCheckBytes && !Console.Held) {
        Console.BytesSinceCheck = 0;
        if (MonotonicMilliseconds() - Console.LastPresentMs >= PresentIntervalMs) PresentScreen();
    }
}

void LocalStreamWrite(std::string_view bytes) {
    ScreenWrite(LocalScreen, bytes);
    if (Console.Mode == ConsoleMode::Pipe) {
        Console.Out.append(bytes);
        if (Console.Out.size() >= PipeBufferLimit) FlushOut();
    } else {
        CountStreamBytes(bytes.size());
    }
}

void LocalStreamSkipped(std::size_t bytes) {
    CountStreamBytes(bytes);
}

void LocalStreamHold(bool hold) {
    Console.Held = hold;
    if (!hold) CountStreamBytes(0);
}

void LocalStreamWriteByte(uint8_t b) {
    char c = char(b);
    LocalStreamWrite(std::string_view(&c, 1));
}
