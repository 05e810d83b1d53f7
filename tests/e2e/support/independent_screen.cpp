// pyte as the independent terminal: the bytes go to pyte_screen.py through a temporary file, its
// grid of hex cells, its text and its colours come back on a pipe.
#include "e2e/support/independent_screen.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace {

// Debian's own interpreter, where python3-pyte installs; a python3 earlier on PATH may lack it.
constexpr const char* Python = "/usr/bin/python3";

// Takes upper-case digits only: a lower-case "1f" gives -1 for the f, and ParseCells then rejects
// the whole row.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The cells of one row of hex cells into row r of the screen; false when the row is not 80 cells.
bool ParseCells(const std::string& line, int r, PyteView& out) {
    // Four characters a cell, so 80 columns make 320. Checking the length first keeps each substr
    // below inside the line.
    if (line.size() != std::size_t(ScreenColumns) * 4) return false;
    for (int c = 0; c < ScreenColumns; c++) {
        const std::string hex = line.substr(std::size_t(c) * 4, 4);
        if (hex == "????") {
            // Only the first such cell is noted, and it does not fail the parse: the cell stays as
            // ScreenReset left it, and the text and colours can still be read. The TextScreen
            // overload of ReadWithPyte turns the note into a failure.
            if (out.NotCp437.empty())
                out.NotCp437 = "row " + std::to_string(r + 1) + " column " + std::to_string(c + 1) +
                               " is not a CP437 glyph";
            continue;
        }
        int d[4];
        for (int k = 0; k < 4; k++)
            d[k] = HexDigit(hex[std::size_t(k)]);
        if (d[0] < 0 || d[1] < 0 || d[2] < 0 || d[3] < 0) return false;
        if (r >= ScreenRows) continue; // a taller screen keeps its text and colours only
        // Character first, then attribute: "411F" becomes Char 0x41 and Attr 0x1F.
        out.Cells.Cells[r][c].Char = uint8_t(d[0] << 4 | d[1]);
        out.Cells.Cells[r][c].Attr = uint8_t(d[2] << 4 | d[3]);
    }
    return true;
}

// pyte_screen.py's answer: the cursor, then rows of hex cells, of text and of colours.
bool ParseView(const std::string& text, PyteView& out, std::string& error) {
    ScreenReset(out.Cells);
    out.NotCp437.clear();
    out.Text.clear();
    out.Colours.clear();
    std::size_t at = 0;
    // Hands out one line per call without its newline. A last line lacking a newline still counts,
    // and at may then end up one past the size, hence the >= test. An empty line in the middle is
    // a line, not the end.
    auto nextLine = [&](std::string& line) {
        if (at >= text.size()) return false;
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        line = text.substr(at, end - at);
        at = end + 1;
        return true;
    };
    std::string line;
    if (!nextLine(line) || std::sscanf(line.c_str(), "cursor %d %d", &out.Cells.CursorColumn,
                                       &out.Cells.CursorRow) != 2) {
        error = "no cursor line from pyte: " + text.substr(0, 200);
        return false;
    }
    // Rows must be set before the call, since it alone says how many lines belong to each block. A
    // missing row and a bad hex digit end up in the same error as a wrong length.
    for (int r = 0; r < out.Rows; r++) {
        if (!nextLine(line) || !ParseCells(line, r, out)) {
            error = "row " + std::to_string(r + 1) + " from pyte is not 80 cells";
            return false;
        }
    }
    // All text rows come before the first colour row, so the order of this list has to match the
    // script's output.
    for (std::vector<std::string>* rows : {&out.Text, &out.Colours}) {
        for (int r = 0; r < out.Rows; r++) {
            if (!nextLine(line)) {
                error = "pyte's answer ends before row " + std::to_string(r + 1);
                return false;
            }
            rows->push_back(line);
        }
    }
    return true;
}

std::string CellText(const ScreenCell& cell) {
    char text[32];
    std::snprintf(text, sizeof text, "%02X/%02X", cell.Char, cell.Attr);
    return text;
}

} // namespace

// Compares bytes within one row at a time, so text that wraps onto the next row is not found.
bool PyteView::Shows(std::string_view utf8) const {
    for (const std::string& row : Text)
        if (row.find(utf8) != std::string::npos) return true;
    return false;
}

// Column and row count from 1. A position outside the grid or a malformed token gives a default
// PyteColours, not an error.
PyteColours PyteView::ColoursAt(int column, int row) const {
    PyteColours colours;
    if (row < 1 || row > int(Colours.size()) || column < 1) return colours;
    std::istringstream tokens(Colours[std::size_t(row - 1)]);
    std::string token;
    for (int c = 1; c <= column; c++)
        if (!(tokens >> token)) return colours;
    // A token is foreground/background/bold: "red/black/1" has its slashes at 3 and 9, giving
    // "red", "black" and true. With a single slash both searches meet at the same place, and the
    // token is refused.
    const std::size_t fg = token.find('/'), bg = token.rfind('/');
    if (fg == std::string::npos || fg == bg) return colours;
    colours.Fg = token.substr(0, fg);
    colours.Bg = token.substr(fg + 1, bg - fg - 1);
    colours.Bold = token.substr(bg + 1) == "1";
    return colours;
}

std::string PyteView::Dump() const {
    std::string s;
    for (const std::string& row : Text)
        s += "|" + row + "|\n";
    return s;
}

bool ReadWithPyte(std::string_view bytes, StreamEncoding encoding, PyteView& out,
                  std::string& error, int rows) {
    // A writable array, because mkstemp puts the real name in place of the X's; the command and
    // the unlink below use that name.
    char input[] = "/tmp/skoriv-pyte-XXXXXX";
    int fd = mkstemp(input);
    if (fd < 0) {
        error = "mkstemp failed";
        return false;
    }
    bool written = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    close(fd);
    std::string output;
    if (written) {
        const std::string command = std::string(Python) +
                                    " " SKORIV_SOURCE_DIR "/tests/e2e/support/pyte_screen.py " +
                                    (encoding == StreamEncoding::Utf8 ? "utf-8 " : "cp437 ") +
                                    std::to_string(rows) + " < " + input;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                output.append(buffer, n);
            // This is a wait status, not the bare exit code: a script leaving with 1 is reported
            // as 256.
            int status = pclose(pipe);
            if (status != 0) {
                error = "pyte_screen.py failed (" + std::to_string(status) +
                        "); is python3-pyte installed?";
                // From here on the flag means "output is usable". Clearing it instead of returning
                // lets the unlink below run on this path too.
                written = false;
            }
        } else {
            error = "cannot start " + command;
            written = false;
        }
    } else {
        error = "cannot write the bytes for pyte";
    }
    // Only after pclose, since the shell opens the file by name when the command starts.
    unlink(input);
    out.Rows = rows;
    // ParseView is skipped after a failure, so the error set above survives.
    return written && ParseView(output, out, error);
}

bool ReadWithPyte(std::string_view bytes, StreamEncoding encoding, TextScreen& out,
                  std::string& error) {
    PyteView view;
    if (!ReadWithPyte(bytes, encoding, view, error)) return false;
    // Copied before the glyph check, so the caller has the grid even when this returns false.
    out = view.Cells;
    if (!view.NotCp437.empty()) {
        error = view.NotCp437;
        return false;
    }
    return true;
}

// An empty result means the screens agree.
std::string ScreenDifferences(const TextScreen& ours, const TextScreen& theirs) {
    std::string out;
    int total = 0;
    for (int r = 0; r < ScreenRows; r++) {
        for (int c = 0; c < ScreenColumns; c++) {
            // Copies, so the levelling below leaves both screens as they were.
            ScreenCell a = ours.Cells[r][c], b = theirs.Cells[r][c];
            // Bit 7 of the attribute is ignored, so 0x9F equals 0x1F. A space in 0x1F and one in
            // 0x17 both come down to 0x10 and agree.
            for (ScreenCell* cell : {&a, &b}) {
                if (cell->Char == 0) cell->Char = ' ';
                cell->Attr &= 0x7F;
                // A blank shows only its background: our driver clears in its current colour,
                // pyte in the default one.
                if (cell->Char == ' ' || cell->Char == 0xFF) cell->Attr &= 0x70;
            }
            if (a.Char == b.Char && a.Attr == b.Attr) continue;
            // Counting goes on after the twelfth line: 15 differences give 12 lines and "... 3
            // more cells differ".
            if (++total > 12) continue;
            out += "column " + std::to_string(c + 1) + ", row " + std::to_string(r + 1) +
                   ": ours " + CellText(a) + ", theirs " + CellText(b) + "\n";
        }
    }
    if (total > 12) out += "... " + std::to_string(total - 12) + " more cells differ\n";
    if (ours.CursorColumn != theirs.CursorColumn || ours.CursorRow != theirs.CursorRow)
        out += "cursor: ours at column " + std::to_string(ours.CursorColumn) + ", row " +
               std::to_string(ours.CursorRow) + "; theirs at column " +
               std::to_string(theirs.CursorColumn) + ", row " + std::to_string(theirs.CursorRow) +
               "\n";
    return out;
}

::testing::AssertionResult AgreesOnAnIndependentTerminal(const DoorProcess& p, ScreenSide side,
                                                         TextScreen& view) {
    const bool sysop = side == ScreenSide::Sysop;
    // The encoding must match what was captured: UTF-8 only from the sysop's pseudo-terminal,
    // CP437 from a sysop pipe and from the caller's line.
    const StreamEncoding encoding =
        sysop && p.SysopPty ? StreamEncoding::Utf8 : StreamEncoding::Cp437;
    std::string error;
    if (!ReadWithPyte(sysop ? p.SysopBytes : p.CallerBytes, encoding, view, error))
        return ::testing::AssertionFailure() << error;
    const TextScreen& ours = sysop ? p.Sysop : p.Caller;
    const std::string differences = ScreenDifferences(ours, view);
    if (differences.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << (sysop ? "the sysop's" : "the caller's") << " screen differs on pyte:\n"
           << differences << "ours:" << ScreenDump(ours) << "pyte's:" << ScreenDump(view);
}
