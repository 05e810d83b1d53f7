// Terminal output. Every character for the caller is handed to the serial driver first and
// then, in a local call or with the sysop's echo on, to the local output stream, whose console
// ANSI driver shows it on LocalScreen. The clock is polled before and after every write, and
// while stop keys are on a waiting key is checked between any two characters.
//
// Contents: colour sequences, the common writer and its stop-key check, the writers the game
// calls, clear screen and cursor placement, the local-only writers, and KeepStatusLine.
#include "door/output.h"

#include "door/callerinfo.h"
#include "door/com.h"
#include "door/input.h"
#include "door/status.h"
#include "door/windows.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/shortstring.h"

TerminalState Terminal;

namespace {

constexpr uint8_t Bel = 7;
constexpr uint8_t Backspace = 8;
constexpr uint8_t FormFeed = 12;
constexpr char Esc = 27;
constexpr const char* LineEnd = "\r\n";
constexpr int LastTextRow = 23;  // rows 24 and 25 belong to the status bar

// PC colour number 0-7 to the ANSI colour digit.
constexpr char AnsiDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// Sends one byte to the caller, unless the call is local.
void SendRemote(uint8_t b) {
    if (!CallerInfo.LocalMode) ComSendByte(b);
}

// The stop-key check made after each character while stop keys are on. A waiting key (the
// caller's first, then the sysop's) is taken; a stop key stops the output and is kept for the
// next DoorGetKey, any other key is dropped. Returns true when the output must stop.
bool StopKeyPressed() {
    uint8_t key;
    if (!CallerInfo.LocalMode && ComCharWaitingAfterSend()) {
        Keys.PendingKey = 0;
        key = UpCaseKey(DoorReadKeyRaw());
    } else if (LocalKeyPressedDuringOutput()) {
        Keys.PendingKey = 0;
        key = LocalReadKey();
        if (key == 0) {
            key = LocalReadKey();
            Keys.ExtendedKey = true;
        }
        key = UpCaseKey(key);
    } else {
        return false;
    }
    if (Keys.StopKeys.test(key)) {
        Keys.OutputStopped = true;
        Keys.PendingKey = Keys.DiscardStopKey ? 0 : key;
        return true;
    }
    Keys.OutputStopped = false;
    Keys.PendingKey = 0;
    return false;
}

bool WritersStopped() { return Keys.StopKeysOn && Keys.OutputStopped; }

} // namespace

// ESC[0;b;3f;4bm, or ESC[b;5;3f;4bm with blink, where b is 1 for a bright foreground. Colours
// outside the PC ranges are taken modulo 8 for the table, so no value reads outside it.
std::string AnsiColorSequence(uint8_t background, uint8_t foreground, uint8_t blink) {
    char bright = '0';
    if (foreground > 7) {
        foreground = uint8_t(foreground - 8);
        bright = '1';
    }
    const char f = AnsiDigit[foreground & 7];
    const char b = AnsiDigit[background & 7];
    std::string seq(1, Esc);
    seq += '[';
    if (blink == 1) {
        seq += bright;
        seq += ";5";
    } else {
        seq += "0;";
        seq += bright;
    }
    seq += ";3";
    seq += f;
    seq += ";4";
    seq += b;
    seq += 'm';
    return seq;
}

// Only ANSI callers get the sequence. The local copy is written whatever SnoopOn says, so the
// local screen always shows the caller's colours. The colour cache is left alone.
void DoorSetColor(uint8_t background, uint8_t foreground, uint8_t blink) {
    if (CallerInfo.GraphicsMode != 1) return;
    for (char c : AnsiColorSequence(background, foreground, blink)) {
        SendRemote(uint8_t(c));
        LocalStreamWriteByte(uint8_t(c));
    }
}

void DoorOutput(std::string_view text, std::string_view mode, uint8_t background,
                uint8_t foreground, uint8_t blink) {
    std::string line = CutText(text);
    if (mode.substr(0, 5) == "CrLf") line = CutText(line + LineEnd);

    DoorTick();
    if (foreground != Terminal.CurForeground || background != Terminal.CurBackground ||
        blink != Terminal.CurBlink) {
        Terminal.CurBackground = background;
        Terminal.CurForeground = foreground;
        Terminal.CurBlink = blink;
        DoorTick();
        DoorSetColor(background, foreground, blink);
    }

    for (char c : line) {
        const uint8_t b = uint8_t(c);
        if (!CallerInfo.LocalMode) {
            ComSendByte(b);
            if (Status.SnoopOn && b != Bel) LocalStreamWriteByte(b);
        } else {
            LocalStreamWriteByte(b);
        }
        if (Keys.StopKeysOn && StopKeyPressed()) break;
    }
    DoorTick();
}

void DoorWrite(uint8_t background, uint8_t foreground, uint8_t blink, std::string_view text) {
    if (WritersStopped()) return;
    DoorOutput(text, "NoCrLf", background, foreground, blink);
}

void DoorWriteLn(uint8_t background, uint8_t foreground, uint8_t blink, std::string_view text) {
    if (WritersStopped()) return;
    DoorOutput(text, "CrLf", background, foreground, blink);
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
    LocalScreen.ClearAttr = MakeAttr(7, 0);
    if (!Status.StatusLineOn) {
        if (CallerInfo.GraphicsMode != 0) {
            DoorWrite(0, 15, 0, std::string{Esc, '[', '2', 'J'});
        } else {
            ScreenClear(LocalScreen);
            SendRemote(FormFeed);
        }
        return;
    }
    SendRemote(FormFeed);
    for (int row = 1; row <= LastTextRow; row++) {
        if (!Status.SnoopOn) continue;
        ScreenMoveCursor(LocalScreen, 1, row);
        ScreenClearToEol(LocalScreen);
    }
    ScreenMoveCursor(LocalScreen, 1, 1);
}

// ESC[row;columnH for ANSI callers, written in the current colour so the cache stays; the local
// cursor follows through the console driver.
void DoorGotoXY(uint8_t row, uint8_t column) {
    if (row > 25 || column > 80 || CallerInfo.GraphicsMode < 1) return;
    std::string seq(1, Esc);
    seq += '[' + std::to_string(row) + ';' + std::to_string(column) + 'H';
    DoorWrite(Terminal.CurBackground, Terminal.CurForeground, Terminal.CurBlink, seq);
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

void LocalWrite(uint8_t background, uint8_t foreground, uint8_t blink, std::string_view text,
                bool lineEnd) {
    const TerminalState remembered = Terminal;
    DoorSetColor(background, foreground, blink);
    std::string line = CutText(text);
    if (lineEnd) line = CutText(line + LineEnd);
    LocalStreamWrite(line);
    DoorSetColor(remembered.CurBackground, remembered.CurForeground, remembered.CurBlink);
}

} // namespace

void DoorLocalWrite(uint8_t background, uint8_t foreground, uint8_t blink, std::string_view text) {
    LocalWrite(background, foreground, blink, text, false);
}

void DoorLocalWriteLn(uint8_t background, uint8_t foreground, uint8_t blink,
                      std::string_view text) {
    LocalWrite(background, foreground, blink, text, true);
    if (Status.StatusLineOn) KeepStatusLine();
}

// Once the local cursor has reached the status rows, rows 1-23 scroll up one line and the
// cursor goes back to row 23 in its column.
void KeepStatusLine() {
    const int x = LocalScreen.CursorColumn;
    const int y = LocalScreen.CursorRow;
    if (y <= LastTextRow) return;
    ScrollWindow(1, 1, 80, LastTextRow);
    ScreenMoveCursor(LocalScreen, 1, LastTextRow);
    LocalStreamWrite(LineEnd);
    ScreenMoveCursor(LocalScreen, x, LastTextRow);
}
