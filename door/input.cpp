// Key input from the caller's line and the sysop's keyboard. Every key wait polls the clock
// (DoorTick) with WaitingForKey set, so inactivity is counted only while the door waits; between
// two polls that found nothing the door sleeps in the operating system until a key, line data
// or the next clock event can be there.
//
// Contents: character sets and upper case, the stop keys' settings (the check after each
// character is SendRun's, door/sendrun.h), the key waits (DoorGetKey with the sysop keys,
// DoorReadKeyRaw), line input, and the yes/no and any-key prompts.
#include "door/input.h"

#include "door/callerinfo.h"
#include "door/com.h"
#include "door/output.h"
#include "door/status.h"
#include "platform/ascii.h"
#include "platform/charset.h"
#include "platform/keyboard.h"
#include "platform/shortstring.h"
#include "platform/wait.h"

#include <algorithm>

KeyState Keys;

namespace {

constexpr uint8_t Bel = 7;
constexpr uint8_t Backspace = 8;
constexpr uint8_t CarriageReturn = 13;
constexpr uint8_t CtrlP = 16;
constexpr uint8_t Delete = 127;

// The caller's character counts only in a remote call.
bool CallerKeyWaiting() {
    return ComCharWaiting() && !CallerInfo.LocalMode;
}

bool StopKeyPending() {
    return Keys.PendingKey != 0 && Keys.StopKeysOn;
}

uint8_t TakePendingKey() {
    const uint8_t key = Keys.PendingKey;
    Keys.PendingKey = 0;
    Keys.OutputStopped = false;
    return key;
}

// Nothing came in this poll: sleep until something can have happened.
void IdleUntilNextEvent() {
    WaitForEvent(MillisecondsToNextSlot());
}

// Function keys pick the status bar page, Alt-D switches the sysop's echo; nothing else is a
// sysop key.
void SysopKey(uint8_t scanCode) {
    if (scanCode >= ScanF1 && scanCode <= ScanF10) {
        SelectStatusPage(uint8_t(scanCode - ScanF1 + 1));
    } else if (scanCode == ScanAltD) {
        Status.SnoopOn = CallerInfo.LocalMode ? true : !Status.SnoopOn;
        DrawStatusLine();
    }
}

// Keys DoorReadLine ignores: every control character without an editing meaning (a line feed,
// form feed or bell typed into a line would reach the wall files and every later reader's
// screen), and under a mask the upper half. The LF of a terminal that ends lines with CR LF is
// one of them, so it belongs to the line end and never starts the next line.
bool IgnoredLineKey(uint8_t ch, bool masked) {
    return (ch < 32 && ch != Backspace && ch != CarriageReturn && ch != CtrlP) ||
           (masked && ch >= 128);
}

bool BackspaceKey(uint8_t ch) {
    return ch == Backspace || ch == CtrlP || ch == Delete;
}

bool DigitModeKey(uint8_t ch) {
    return BackspaceKey(ch) || ch == CarriageReturn || (ch >= '0' && ch <= '9');
}

void WriteInCurrentColour(std::string_view text) {
    DoorWrite(CurrentColours(), text);
}

// Erases count characters left of the cursor, one blank at a time.
void EraseLeft(unsigned count) {
    for (unsigned i = 0; i < count; i++)
        DoorSendChar(' ');
}

} // namespace

CharSet MakeCharSet(std::string_view chars) {
    CharSet set;
    for (unsigned char c : chars)
        set.set(c);
    return set;
}

uint8_t UpCaseKey(uint8_t ch) {
    return AsciiUpper(ch);
}

void SetStopKeys(bool keepKey, const CharSet& keys) {
    Keys.StopKeysOn = true;
    Keys.StopKeys = keys;
    Keys.OutputStopped = false;
    Keys.DiscardStopKey = !keepKey;
}

uint8_t DoorReadLocalKey() {
    uint8_t key = LocalReadKey();
    if (key == 0) {
        key = LocalReadKey();
        Keys.ExtendedKey = true;
    }
    return key;
}

// PendingKey is left as it is.
void ClearStopKeys() {
    Keys.StopKeysOn = false;
    Keys.StopKeys = MakeCharSet(std::string_view("\0", 1));
    Keys.OutputStopped = false;
    Keys.DiscardStopKey = false;
}

// The sysop's key comes before the caller's; a pending stop key before both. Sysop keys are
// handled here and never returned; after one the wait, and its inactivity count, start afresh.
uint8_t DoorGetKey() {
    Keys.ExtendedKey = false;
    for (;;) {
        DoorTick();
        Keys.InactivityLeft = Keys.InactivityLimit;
        for (;;) {
            Keys.WaitingForKey = true;
            DoorTick();
            Keys.WaitingForKey = false;
            if (CallerKeyWaiting() || LocalKeyPressed() || StopKeyPending()) break;
            IdleUntilNextEvent();
        }
        if (StopKeyPending()) return TakePendingKey();
        if (LocalKeyPressed()) {
            const uint8_t key = LocalReadKey();
            if (key != 0) return key;
            Keys.ExtendedKey = true;
            SysopKey(LocalReadKey());
            Keys.ExtendedKey = false;
            continue;
        }
        return DoorReadKeyRaw();
    }
}

// The caller's character comes before the sysop's key; no sysop-key handling.
uint8_t DoorReadKeyRaw() {
    if (StopKeyPending()) return TakePendingKey();
    if (CallerKeyWaiting()) {
        DoorTick();
        return ComReadChar();
    }
    if (LocalKeyPressed()) {
        DoorTick();
        return DoorReadLocalKey();
    }

    Keys.InactivityLeft = Keys.InactivityLimit;
    uint8_t key = 0;
    bool localRead = false;
    for (;;) {
        Keys.WaitingForKey = true;
        DoorTick();
        if (LocalKeyPressed()) {
            key = DoorReadLocalKey();
            localRead = true;
        }
        if (localRead || CallerKeyWaiting()) break;
        IdleUntilNextEvent();
    }
    // A character from the caller that arrived meanwhile wins over the local key.
    if (CallerKeyWaiting()) key = ComReadChar();
    Keys.WaitingForKey = false;
    DoorTick();
    return key;
}

std::string DoorReadLine(std::string_view mask, uint16_t mode, uint16_t maxLength) {
    const std::string echoMask = CutText(mask, 1);
    const std::size_t limit = std::min<std::size_t>(maxLength, MaxText);
    std::string line;
    for (;;) {
        uint8_t ch;
        do {
            ch = DoorGetKey();
        } while (Keys.ExtendedKey);
        if (mode == ReadDigitsOnly && !DigitModeKey(ch)) ch = 0;

        if (ch == 0 || IgnoredLineKey(ch, !echoMask.empty())) continue;
        if (BackspaceKey(ch)) {
            if (!line.empty()) {
                line.pop_back();
                DoorSendChar(' ');
            }
            continue;
        }
        if (ch == CarriageReturn) break;

        if (mode == ReadUpperCase) ch = UpCaseKey(ch);
        // The PC characters are typed as they are; a character the code page lacks (the last
        // byte is none either) is answered like a full line.
        if (line.size() >= limit || ch == KeyNotInCodePage) {
            WriteInCurrentColour(std::string(1, char(Bel)));
            continue;
        }
        line += char(ch);
        WriteInCurrentColour(echoMask.empty() ? std::string(1, char(ch)) : echoMask);
    }
    DoorNewLine();
    if (Status.StatusLineOn) DrawStatusLine();
    return line;
}

char DoorAskYesNo(std::string_view prompt, uint8_t foreground) {
    const std::string text = CutText(prompt);
    DoorWrite({Black, foreground, 0}, text);
    uint8_t ch;
    do {
        ch = UpCaseKey(DoorGetKey());
    } while (ch != 'Y' && ch != 'N');
    DoorWrite({Black, foreground, 0}, std::string(1, char(ch)));
    // Prompt and answer are erased together; the count is a byte, so a prompt of 255
    // characters erases nothing.
    EraseLeft(uint8_t(text.size() + 1));
    return char(ch);
}

void DoorPromptKey(std::string_view prompt, uint8_t foreground) {
    const std::string text = CutText(prompt);
    DoorWrite({Black, foreground, 0}, text);
    DoorGetKey();
    EraseLeft(unsigned(text.size()));
}
