// pyte as the independent terminal: the bytes go to pyte_screen.py through a temporary file, its
// grid of hex cells comes back on a pipe.
#include "e2e/support/independent_screen.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Debian's own interpreter, where python3-pyte installs; a python3 earlier on PATH may lack it.
constexpr const char* Python = "/usr/bin/python3";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ParseGrid(const std::string& text, TextScreen& out, std::string& error) {
    ScreenReset(out);
    std::size_t at = 0;
    auto nextLine = [&](std::string& line) {
        if (at >= text.size()) return false;
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        line = text.substr(at, end - at);
        at = end + 1;
        return true;
    };
    std::string line;
    if (!nextLine(line) ||
        std::sscanf(line.c_str(), "cursor %d %d", &out.CursorColumn, &out.CursorRow) != 2) {
        error = "no cursor line from pyte: " + text.substr(0, 200);
        return false;
    }
    for (int r = 0; r < ScreenRows; r++) {
        if (!nextLine(line) || line.size() != std::size_t(ScreenColumns) * 4) {
            error = "row " + std::to_string(r + 1) + " from pyte is not 80 cells";
            return false;
        }
        for (int c = 0; c < ScreenColumns; c++) {
            int d[4];
            for (int k = 0; k < 4; k++)
                d[k] = HexDigit(line[std::size_t(c) * 4 + std::size_t(k)]);
            if (d[0] < 0 || d[1] < 0 || d[2] < 0 || d[3] < 0) {
                error = "row " + std::to_string(r + 1) + " from pyte has a bad cell";
                return false;
            }
            out.Cells[r][c].Char = uint8_t(d[0] << 4 | d[1]);
            out.Cells[r][c].Attr = uint8_t(d[2] << 4 | d[3]);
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

bool ReadWithPyte(std::string_view bytes, StreamEncoding encoding, TextScreen& out,
                  std::string& error) {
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
        const std::string command =
            std::string(Python) + " " SKORIV_SOURCE_DIR "/tests/e2e/support/pyte_screen.py " +
            (encoding == StreamEncoding::Utf8 ? "utf-8" : "cp437") + " < " + input;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                output.append(buffer, n);
            int status = pclose(pipe);
            if (status != 0) {
                error = "pyte_screen.py failed (" + std::to_string(status) +
                        "); is python3-pyte installed?";
                written = false;
            }
        } else {
            error = "cannot start " + command;
            written = false;
        }
    } else {
        error = "cannot write the bytes for pyte";
    }
    unlink(input);
    return written && ParseGrid(output, out, error);
}

std::string ScreenDifferences(const TextScreen& ours, const TextScreen& theirs) {
    std::string out;
    int total = 0;
    for (int r = 0; r < ScreenRows; r++) {
        for (int c = 0; c < ScreenColumns; c++) {
            ScreenCell a = ours.Cells[r][c], b = theirs.Cells[r][c];
            for (ScreenCell* cell : {&a, &b}) {
                if (cell->Char == 0) cell->Char = ' ';
                cell->Attr &= 0x7F;
                // A blank shows only its background: our driver clears in its current colour,
                // pyte in the default one.
                if (cell->Char == ' ' || cell->Char == 0xFF) cell->Attr &= 0x70;
            }
            if (a.Char == b.Char && a.Attr == b.Attr) continue;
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
