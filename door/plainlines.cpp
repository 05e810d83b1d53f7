// Whole plain lines of a display, many at a time.
//
//   FindPlainLines      the lines at the start of the text buffer that may go out together
//   SendPlainLines      them to the caller through SendRun, in blocks, with the stop-key checks
//   KeepUp, CatchUp     the sysop's screen behind the caller's line: drawn up to the last
//                       TailLines lines sent, those before them only accounted for
//   PlaceTail           those last lines straight into their rows, after lines left out
//
// With the status bar on, every line of such a run enters row 23 and scrolls up the rows above
// it. A line followed by at least TailLines = 22 more lines before anyone looks at the screen
// has scrolled off the top by then; all it leaves behind is the colour it set and the colours
// of the cells it wrote in row 23 (the scroll blanks that row's characters and keeps their
// colours). Such a line is left out: its colour sequences go through the console driver and
// its cells' colours into a copy of row 23. The TailLines lines after lines left out fill the
// rows above the bar, so each can go straight to its row. Everything else is drawn as one write
// per line, as the display does one line at a time. The screen is brought up to date before
// anything could look at it: a stop-key check that may see a key, a wait for room on the line, the
// end of the run.
#include "door/plainlines.h"
#include "door/output.h"
#include "door/sendrun.h"
#include "door/status.h"
#include "door/windows.h"
#include "platform/ascii.h"
#include "platform/console.h"
#include "platform/screen.h"
#include <algorithm>
#include <cstring>
#include <vector>

PlainLinesState PlainLines;

namespace {

constexpr std::size_t TailLines = LastTextRow - 1;
constexpr uint16_t Mixed = 0xFFFF; // PlainLinesState::TextStarts of a line not in one colour

// The sysop's side of one run: what of the bytes sent is on the local screen. SendRun hands it
// what it sent (KeepUp) and says when the screen must be current (CatchUp).
struct LocalLines final : RunEcho {
    explicit LocalLines(std::string_view bytes) : Bytes(bytes) {}
    void Show(std::string_view sent) override;
    void BeforeLook() override;

    std::string_view Bytes;
    std::size_t Sent = 0;      // bytes sent to the caller
    std::size_t SentLines = 0; // whole lines among them
    std::size_t Drawn = 0;     // bytes the local screen has taken (drawn or left out)
    std::size_t DrawnLine = 0; // the line Drawn is in
    bool LineFits = true;      // that line began in the first column (Draw)
};

std::size_t LineStart(std::size_t line) {
    return line == 0 ? 0 : PlainLines.Ends[line - 1];
}

// A line may be left out only from the bottom row of the scrolling rows, in plain text, on a
// screen whose every byte need not reach the host (Pipe mode passes the stream on).
bool MayLeaveOut() {
    return Status.StatusLineOn && LocalScreen.CursorColumn == 1 &&
           LocalScreen.CursorRow == LastTextRow && ScreenTakesPlainText(LocalScreen) &&
           Video.VideoOffset == 0 && !LocalScreen.KeepScrolledRows &&
           CurrentConsoleMode() != ConsoleMode::Pipe;
}

// A whole colour sequence of a line left out, with the driver in plain text: the driver's colour
// as the sequence leaves it, and nothing else changes.
template <typename Word> Word Load(const char* at) {
    Word w;
    std::memcpy(&w, at, sizeof w);
    return w;
}

// Two words that, with its length, tell a sequence of 3 to 16 bytes from any other: its first
// and last eight bytes (or four, or its first two and its last), read from inside it only.
void SequenceKey(std::string_view s, uint64_t key[2]) {
    const char* p = s.data();
    const std::size_t n = s.size();
    if (n >= 8) {
        key[0] = Load<uint64_t>(p);
        key[1] = Load<uint64_t>(p + n - 8);
    } else if (n >= 4) {
        key[0] = Load<uint32_t>(p) | uint64_t(Load<uint32_t>(p + n - 4)) << 32;
        key[1] = 0;
    } else {
        key[0] = uint64_t(Load<uint16_t>(p)) | uint64_t(uint8_t(p[n - 1])) << 16;
        key[1] = 0;
    }
}

void SetColourLeftOut(std::string_view sequence) {
    const uint8_t before = LocalScreen.TextAttr;
    if (sequence.size() < 3 || sequence.size() > ColourEffectBytes) {
        ScreenWrite(LocalScreen, sequence);
        return;
    }
    uint64_t key[2];
    SequenceKey(sequence, key);
    const uint64_t hash =
        (key[0] * 0x9E3779B97F4A7C15u) ^ (key[1] * 0xC2B2AE3D27D4EB4Fu) ^ (uint64_t(before) << 56);
    ColourEffect& e = PlainLines.Effects[(hash >> 40) % ColourEffects];
    if (e.Length == sequence.size() && e.Before == before && e.Key[0] == key[0] &&
        e.Key[1] == key[1]) {
        LocalScreen.TextAttr = e.After;
        return;
    }
    ScreenWrite(LocalScreen, sequence);
    e = ColourEffect{{key[0], key[1]}, before, LocalScreen.TextAttr, uint8_t(sequence.size())};
}

// A line's characters (without CR LF) left out: the colours it sets and leaves in row 23.
void LeaveOut(std::string_view text, uint16_t textStart) {
    if (!PlainLines.LeavingOut) {
        for (int column = 0; column < ScreenColumns; ++column)
            PlainLines.Row23Attrs[column] = LocalScreen.Cells[LastTextRow - 1][column].Attr;
        PlainLines.LeavingOut = true;
    }
    PlainLines.LeftOutBytes += text.size() + 2;
    if (textStart != Mixed) { // most lines of a wall: a colour, then text
        if (textStart != 0) SetColourLeftOut(text.substr(0, textStart));
        std::memset(PlainLines.Row23Attrs, LocalScreen.TextAttr, text.size() - textStart);
        return;
    }
    std::size_t column = 0;
    for (std::size_t i = 0; i < text.size();) {
        const void* escape = std::memchr(text.data() + i, 27, text.size() - i);
        const std::size_t j =
            escape ? std::size_t(static_cast<const char*>(escape) - text.data()) : text.size();
        std::memset(PlainLines.Row23Attrs + column, LocalScreen.TextAttr, j - i);
        column += j - i;
        if (j == text.size()) break;
        const std::size_t colour = ColourSequence(text, j, text.size());
        SetColourLeftOut(text.substr(j, colour));
        i = j + colour;
    }
}

// Row 23 as the lines left out leave it: blank, in their colours. The rows above it are those of
// lines the screen has not taken yet, so nothing is presented until they are drawn.
void EndLeavingOut() {
    ScreenCell* row = LocalScreen.Cells[LastTextRow - 1];
    for (int column = 0; column < ScreenColumns; ++column)
        row[column] = ScreenCell{' ', PlainLines.Row23Attrs[column]};
    std::fill(LocalScreen.RowDirty, LocalScreen.RowDirty + LastTextRow, true);
    LocalStreamSkipped(PlainLines.LeftOutBytes);
    PlainLines.LeftOutBytes = 0;
    PlainLines.LeavingOut = false;
}

// The local screen takes the bytes from Drawn up to end, all in the line Drawn is in: as one
// write where the line began in the first column in plain text, so that it fits in its row;
// else (a sysop's key changed the screen in the middle of a run) one byte at a time, as the
// display would send them.
void Draw(LocalLines& local, std::size_t end) {
    if (local.Drawn == LineStart(local.DrawnLine))
        local.LineFits = LocalScreen.CursorColumn == 1 && ScreenTakesPlainText(LocalScreen) &&
                         !(Status.StatusLineOn && LocalScreen.CursorRow > LastTextRow);
    const std::string_view piece = local.Bytes.substr(local.Drawn, end - local.Drawn);
    if (local.LineFits) {
        ShowFileLocally(piece);
    } else {
        for (std::size_t i = 0; i < piece.size(); ++i)
            ShowFileLocally(piece.substr(i, 1));
    }
    local.Drawn = end;
}

// The line the local screen is in, from Drawn on, drawn or left out.
void TakeLine(LocalLines& local) {
    const std::size_t start = LineStart(local.DrawnLine), end = PlainLines.Ends[local.DrawnLine];
    if (local.Drawn == start && (PlainLines.LeavingOut || MayLeaveOut())) {
        LeaveOut(local.Bytes.substr(start, end - start - 2),
                 PlainLines.TextStarts[local.DrawnLine]);
        local.Drawn = end;
    } else {
        Draw(local, end);
    }
    ++local.DrawnLine;
}

// Counts the whole lines sent. With the sysop's echo off, what was sent is never drawn.
void CountSent(LocalLines& local) {
    while (local.SentLines < PlainLines.Ends.size() &&
           PlainLines.Ends[local.SentLines] <= local.Sent)
        ++local.SentLines;
    if (!Status.SnoopOn) {
        local.Drawn = local.Sent;
        local.DrawnLine = local.SentLines;
        local.LineFits = false; // the rest of that line, once the echo is on again
    }
}

// After more was sent: the lines more than TailLines behind the last one sent are taken.
void KeepUp(LocalLines& local) {
    CountSent(local);
    while (local.SentLines - local.DrawnLine > TailLines)
        TakeLine(local);
}

// The TailLines lines after those left out, all of them whole: each goes straight to the row it
// ends up in, over a blank row in the colours of the bottom row before it, as the scroll after
// each line leaves them; the bottom row then blank in the last one's colours.
void PlaceTail(LocalLines& local) {
    ScreenCell* bottom = LocalScreen.Cells[LastTextRow - 1];
    std::size_t bytes = 0;
    for (int row = 1; row <= int(TailLines); ++row, ++local.DrawnLine) {
        ScreenCell* cells = LocalScreen.Cells[row - 1];
        for (int column = 0; column < ScreenColumns; ++column)
            cells[column] = ScreenCell{' ', bottom[column].Attr};
        ScreenMoveCursor(LocalScreen, {row, 1});
        const std::size_t end = PlainLines.Ends[local.DrawnLine];
        ScreenWrite(LocalScreen, local.Bytes.substr(local.Drawn, end - local.Drawn - 2));
        for (int column = 0; column < ScreenColumns; ++column)
            bottom[column] = ScreenCell{' ', cells[column].Attr};
        bytes += end - local.Drawn + 2; // and the bar's own line end after the line
        local.Drawn = end;
    }
    ScreenMoveCursor(LocalScreen, {LastTextRow, 1});
    LocalStreamSkipped(bytes);
}

// The local screen shows everything sent.
void CatchUp(LocalLines& local) {
    CountSent(local);
    if (local.Drawn == local.Sent) return;
    const bool leftOut = PlainLines.LeavingOut;
    if (leftOut) {
        LocalStreamHold(true);
        EndLeavingOut();
        if (local.SentLines - local.DrawnLine == TailLines &&
            local.Sent == PlainLines.Ends[local.SentLines - 1])
            PlaceTail(local);
    }
    while (local.DrawnLine < local.SentLines) {
        Draw(local, PlainLines.Ends[local.DrawnLine]);
        ++local.DrawnLine;
    }
    if (local.Drawn < local.Sent) Draw(local, local.Sent); // part of a line
    if (leftOut) LocalStreamHold(false);
}

void LocalLines::Show(std::string_view sent) {
    Sent = std::size_t(sent.data() + sent.size() - Bytes.data());
    KeepUp(*this);
}

void LocalLines::BeforeLook() {
    CatchUp(*this);
}

} // namespace

std::size_t ColourSequence(std::string_view line, std::size_t i, std::size_t end) {
    if (line[i] != 27 || i + 2 >= end || line[i + 1] != '[') return 0;
    for (std::size_t j = i + 2; j < end; ++j) {
        const char c = line[j];
        if (c == 'm') return j - i + 1;
        if ((c < '0' || c > '9') && c != ';') return 0;
    }
    return 0;
}

void ShowFileLocally(std::string_view bytes) {
    LocalStreamWrite(bytes);
    if (Status.StatusLineOn && LocalScreen.CursorRow > LastTextRow)
        KeepStatusLine(); // which leaves the cursor in its column of row 23
}

PlainLinesFound FindPlainLines(std::string_view buffered) {
    PlainLines.Ends.clear();
    PlainLines.TextStarts.clear();
    if (Status.SnoopOn && (LocalScreen.CursorColumn != 1 || !ScreenTakesPlainText(LocalScreen) ||
                           (Status.StatusLineOn && LocalScreen.CursorRow > LastTextRow)))
        return {};
    const char* bytes = buffered.data();
    const std::size_t size = buffered.size();
    std::size_t start = 0;
    for (;;) {
        std::size_t i = start, columns = 0;
        uint16_t textStart = 0; // as kept in TextStarts
        for (;;) {
            if (i < size && bytes[i] == 27) { // a wall's line starts with its colour
                const std::size_t colour = ColourSequence(buffered, i, size);
                if (colour == 0) break;
                textStart = i == start ? uint16_t(colour) : Mixed;
                i += colour;
                continue;
            }
            const std::size_t run = BytesBeforeControl(bytes + i, size - i);
            i += run;
            columns += run;
            if (i == size || columns > ScreenColumns || i - start > DisplayLineWidth ||
                bytes[i] != 27)
                break;
        }
        const bool whole = i + 1 < size && bytes[i] == '\r' && bytes[i + 1] == '\n' &&
                           columns <= ScreenColumns && i - start <= DisplayLineWidth;
        if (!whole) break;
        start = i + 2;
        PlainLines.Ends.push_back(start);
        PlainLines.TextStarts.push_back(textStart);
    }
    if (PlainLines.Ends.size() < 2) {
        PlainLines.Ends.clear();
        return {};
    }
    return {PlainLines.Ends.back(), PlainLines.Ends.size()};
}

std::size_t SendPlainLines(std::string_view bytes, bool& stopped) {
    LocalLines local(bytes);
    RunSent run = SendRun(bytes, StopKeyCheck::Display, local, CarrierLoss::EndsRun);
    // A line the carrier was lost in is finished, as the display finishes a line before it looks
    // at the carrier again.
    if (run.CarrierLost && !run.Stopped) {
        const std::size_t end =
            *std::lower_bound(PlainLines.Ends.begin(), PlainLines.Ends.end(), run.Bytes);
        const RunSent rest =
            SendRun(bytes.substr(run.Bytes, end - run.Bytes), StopKeyCheck::Display, local);
        run.Bytes += rest.Bytes;
        run.Stopped = rest.Stopped;
    }
    CatchUp(local);
    stopped = run.Stopped;
    return run.Bytes;
}
