// The console's key records as the PC's keys. The special keys go by their virtual-key code
// (the same on every keyboard layout), everything else by the character the record carries:
//
//   F1-F10, F11, F12                    0, 3Bh..44h, 85h, 86h
//   cursor keys, Home End PgUp PgDn     0, 48h 50h 4Bh 4Dh, 47h 4Fh 49h 51h
//   Ins, Del                            0, 52h 53h
//   Shift-Tab                           0, 0Fh
//   Alt with a letter, digit, - or =    0, its PC scan code (AltScanCode)
//   Alt-Backspace                       0, 0Eh
//   Ctrl-@ (Ctrl-2)                     0, 03h
//   Ctrl-C, Ctrl-Break                  *ctrlBreak, no key
//   a character                         itself below 80h, its CP437 form above (dropped without)
//
// As with the terminal's keys, a special key with Shift, Ctrl or Alt is taken as the plain key,
// and Alt with any other key is dropped. Ctrl with Alt together is AltGr, which types characters.
#include "platform/win/consolekeys.h"

#include <cstdint>

#include "platform/charset.h"
#include "platform/keydecoder.h"

namespace {

constexpr uint8_t ScanAltBackspace = 0x0E;

void Extended(std::string& out, uint8_t scan) {
    out += '\0';
    out += char(scan);
}

// The scan code of a special key, 0 for the others.
uint8_t SpecialKeyScan(WORD key) {
    if (key >= VK_F1 && key <= VK_F10) return uint8_t(ScanF1 + (key - VK_F1));
    // clang-format off
    switch (key) {
    case VK_F11: return ScanF11;
    case VK_F12: return ScanF12;
    case VK_UP: return ScanUp;
    case VK_DOWN: return ScanDown;
    case VK_LEFT: return ScanLeft;
    case VK_RIGHT: return ScanRight;
    case VK_HOME: return ScanHome;
    case VK_END: return ScanEnd;
    case VK_PRIOR: return ScanPgUp;
    case VK_NEXT: return ScanPgDn;
    case VK_INSERT: return ScanIns;
    case VK_DELETE: return ScanDel;
    default: return 0;
    }
    // clang-format on
}

// The key with Alt held, as the character Alt goes with: a letter, a digit, '-' or '='.
uint8_t AltKeyCharacter(WORD key) {
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return uint8_t(key);
    if (key == VK_OEM_MINUS) return '-';
    if (key == VK_OEM_PLUS) return '=';
    return 0;
}

// A key of the numeric keypad that types digits while Alt is held (the keypad's own codes, or
// its cursor keys, which are not the enhanced ones).
bool KeypadDigitKey(const KEY_EVENT_RECORD& k) {
    if (k.wVirtualKeyCode >= VK_NUMPAD0 && k.wVirtualKeyCode <= VK_NUMPAD9) return true;
    if (k.dwControlKeyState & ENHANCED_KEY) return false;
    switch (k.wVirtualKeyCode) {
    case VK_INSERT:
    case VK_END:
    case VK_DOWN:
    case VK_NEXT:
    case VK_LEFT:
    case VK_CLEAR:
    case VK_RIGHT:
    case VK_HOME:
    case VK_UP:
    case VK_PRIOR:
        return true;
    default:
        return false;
    }
}

// A character the record carries: itself below 80h, its code page 437 form above.
void AppendCharacter(std::string& out, wchar_t ch) {
    const uint32_t cp = uint32_t(ch);
    if (cp < 0x80) {
        out += char(cp);
        return;
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) return; // half of a pair: nothing CP437 has
    // The glyphs of control codes stay glyphs: dropped, as is what CP437 lacks.
    const int key = Utf8KeyFromCodePoint(cp);
    if (key >= 0x80) out += char(key);
}

// One press of the key, appended to out.
void KeyOnce(const KEY_EVENT_RECORD& k, std::string& out, bool* ctrlBreak) {
    const DWORD state = k.dwControlKeyState;
    const bool alt = state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED);
    const bool ctrl = state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED);
    const bool shift = state & SHIFT_PRESSED;
    const WORD key = k.wVirtualKeyCode;
    const wchar_t ch = k.uChar.UnicodeChar;
    if (key == VK_CANCEL || (ch == 0x03 && !alt)) { // Ctrl-Break, Ctrl-C
        if (ctrlBreak) *ctrlBreak = true;
        return;
    }
    if (const uint8_t scan = SpecialKeyScan(key)) {
        if (!(alt && !ctrl && KeypadDigitKey(k))) Extended(out, scan);
        return;
    }
    if (key == VK_TAB && shift && !alt && !ctrl) return Extended(out, ScanShiftTab);
    if (alt && !ctrl) { // Alt with a key; AltGr (Ctrl with Alt) types characters below
        if (key == VK_BACK) return Extended(out, ScanAltBackspace);
        if (KeypadDigitKey(k)) return; // the digits of a character typed by its number
        if (const uint8_t scan = AltScanCode(AltKeyCharacter(key))) Extended(out, scan);
        return;
    }
    if (ctrl && ch == 0 && key == '2') return Extended(out, ScanCtrlAt);
    if (ch != 0) AppendCharacter(out, ch);
}

} // namespace

void ConsoleKeyToPc(const INPUT_RECORD& record, std::string& pcKeys, bool* ctrlBreak) {
    if (record.EventType != KEY_EVENT) return;
    const KEY_EVENT_RECORD& k = record.Event.KeyEvent;
    if (!k.bKeyDown) {
        // Alt let go after its digits on the keypad: the character they name.
        if (k.wVirtualKeyCode == VK_MENU && k.uChar.UnicodeChar != 0)
            AppendCharacter(pcKeys, k.uChar.UnicodeChar);
        return;
    }
    for (WORD i = 0; i < (k.wRepeatCount == 0 ? 1 : k.wRepeatCount); i++)
        KeyOnce(k, pcKeys, ctrlBreak);
}
