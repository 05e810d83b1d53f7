// Terminal output. Every character for the caller is handed to the serial driver first and
// then, in a local call or with the sysop's echo on, to the local output stream, whose console
// ANSI driver shows it on LocalScreen. The clock is polled before and after every write, and
// while stop keys are on a waiting key is checked between any two characters.
//
// Contents: colour sequences, the common writer (its characters go out through SendRun),
// the writers the game calls, clear screen and cursor placement, the local-only writers, and
// KeepStatusLine.
#include "door/output.h"

#include "door/callerinfo.h"
#include "door/com.h"
#include "door/input.h"
#include "door/sendrun.h"
#include "door/status.h"
#include "door/windows.h"
#include "platform/console.h"
#include "platform/screen.h"
#include "platform/shortstring.h"

OutputState Output;

namespace {

constexpr uint8_t Bel = 7;
constexpr uint8_t Backspace = 8;
constexpr uint8_t FormFeed = 12;
constexpr char Esc = 27;
constexpr const char* LineEnd = "\r\n";

// Sends one byte to the caller, unless the call is local.
void SendRemote(uint8_t b) {
    if (!CallerInfo.LocalMode) ComSendByte(b);
}

bool WritersStopped() {
    return Keys.StopKeysOn && Keys.OutputStopped;
}

// The sysop's copy of what the common writer sends: every byte in a local call; in a remote
// call, with the sysop's echo on, all but the bell, which sounds on the caller's side only.
class WriterEcho final : public RunEcho {
  public:
    void Show(std::string_view bytes) override {
        if (CallerInfo.LocalMode) {
            LocalStreamWrite(bytes);
            return;
        }
        if (!Status.SnoopOn) return;
        for (std::size_t bel; (bel = bytes.find(char(Bel))) != std::string_view::npos;
             bytes.remove_prefix(bel + 1))
            if (bel != 0) LocalStreamWrite(bytes.substr(0, bel));
        if (!bytes.empty()) LocalStreamWrite(bytes);
    }
};

} // namespace

// Only ANSI callers get the sequence. The local copy is written whatever SnoopOn says, so the
// local screen always shows the caller's colours. The colour cache is left alone.
void DoorSetColor(Colours colours) {
    if (CallerInfo.GraphicsMode != 1) return;
    for (char c : AnsiColourSequence(colours)) {
        SendRemote(uint8_t(c));
        LocalStreamWriteByte(uint8_t(c));
    }
}

Colours CurrentColours() {
    return {Output.CurBackground, Output.CurForeground, Output.CurBlink};
}

void DoorOutput(std::string_view text, std::string_view mode, Colours colours) {
    std::string line = CutText(text);
    if (mode.substr(0, 5) == "CrLf") line = CutText(line + LineEnd);

    DoorTick();
    if (colours != CurrentColours()) {
        Output.CurBackground = colours.Background;
        Output.CurForeground = colours.Foreground;
        Output.CurBlink = colours.Blink;
        DoorTick();
        DoorSetColor(colours);
    }

    WriterEcho echo;
    SendRun(line, StopKeyCheck::Writers, echo);
    DoorTick();
}

void DoorWrite(Colours colours, std::string_view text) {
    if (WritersStopped()) return;
    DoorOutput(text, "NoCrLf", colours);
}

void DoorWriteLn(Colours colours, std::string_view text) {
    if (WritersStopped()) return;
    DoorOutput(text, "CrLf", colours);
    if (Status.StatusLineOn) KeepStatusLine();
}

void DoorNewLine() {
    SendRemote(13);
    SendRemote(10);
    if (Status.SnoopOn || CallerInfo.LocalMode) {
        LocalStreamWrite(LineEnd);
        if (Status.StatusLineOn) KeepStatusLine();
    }
}

// Clears both screens. With the status bar on, only local rows 1-23 are cleared (and only when
// the sysop follows the caller's output), and the caller gets a form feed even with ANSI.
void DoorClearScreen() {
    LocalScreen.ClearAttr = MakeAttr({Black, LightGrey, 0});
    if (!Status.StatusLineOn) {
        if (CallerInfo.GraphicsMode != 0) {
            DoorWrite({Black, White, 0}, std::string{Esc, '[', '2', 'J'});
        } else {
            ScreenClear(LocalScreen);
            SendRemote(FormFeed);
        }
        return;
    }
    SendRemote(FormFeed);
    for (int row = 1; row <= LastTextRow; row++) {
        if (!Status.SnoopOn) continue;
        ScreenMoveCursor(LocalScreen, {row, 1});
        ScreenClearToEol(LocalScreen);
    }
    ScreenMoveCursor(LocalScreen, {1, 1});
}

// ESC[row;columnH for ANSI callers, written in the current colour so the cache stays; the local
// cursor follows through the console driver.
void DoorGotoXY(ScreenPosition at) {
    const uint8_t row = uint8_t(at.Row), column = uint8_t(at.Column);
    if (row > 25 || column > 80 || CallerInfo.GraphicsMode < 1) return;
    std::string seq(1, Esc);
    seq += '[' + std::to_string(row) + ';' + std::to_string(column) + 'H';
    DoorWrite(CurrentColours(), seq);
}

// Backspace, ch, backspace: overwrites the character left of the cursor and leaves the cursor
// on it. The local copy is written whatever SnoopOn says.
void DoorSendChar(uint8_t ch) {
    if (!CallerInfo.LocalMode) {
        DoorTick();
        ComSendByte(Backspace);
        ComSendByte(ch);
        ComSendByte(Backspace);
    }
    const char erase[3] = {char(Backspace), char(ch), char(Backspace)};
    LocalStreamWrite(std::string_view(erase, 3));
}

namespace {

void LocalWrite(Colours colours, std::string_view text, bool lineEnd) {
    const Colours remembered = CurrentColours();
    DoorSetColor(colours);
    std::string line = CutText(text);
    if (lineEnd) line = CutText(line + LineEnd);
    LocalStreamWrite(line);
    DoorSetColor(remembered);
}

} // namespace

void DoorLocalWrite(Colours colours, std::string_view text) {
    LocalWrite(colours, text, false);
}

void DoorLocalWriteLn(Colours colours, std::string_view text) {
    LocalWrite(colours, text, true);
    if (Status.StatusLineOn) KeepStatusLine();
}

// Once the local cursor has reached the status rows, rows 1-23 scroll up one line and the
// cursor goes back to row 23 in its column.
void KeepStatusLine() {
    const int x = LocalScreen.CursorColumn;
    const int y = LocalScreen.CursorRow;
    if (y <= LastTextRow) return;
    ScrollWindow({1, 1}, {LastTextRow, 80});
    ScreenMoveCursor(LocalScreen, {LastTextRow, 1});
    LocalStreamWrite(LineEnd);
    ScreenMoveCursor(LocalScreen, {LastTextRow, x});
}
