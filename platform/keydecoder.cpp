// Terminal key decoding: the bytes a terminal (xterm and its kin, the Linux console) sends for
// the sysop's keys become PC keys as the BIOS gives them. One byte loop over an explicit state,
// resumable between reads; an unfinished sequence settles when no byte follows in time.
//
//   ESC O P..S                  F1-F4 (xterm)                        0, 3Bh..3Eh
//   ESC [ 11~..15~, 17~..21~    F1-F5, F6-F10 (vt220)                0, 3Bh..44h
//   ESC [ 23~, 24~              F11, F12                             0, 85h, 86h
//   ESC [ [ A..E                F1-F5 (Linux console)                0, 3Bh..3Fh
//   ESC [ A..D, ESC O A..D      cursor up, down, right, left         0, 48h 50h 4Dh 4Bh
//   ESC [ H/F, ESC O H/F        Home, End                            0, 47h / 4Fh
//   ESC [ 1~ 2~ 3~ 4~ 5~ 6~     Home Ins Del End PgUp PgDn (7~ 8~ Home End, rxvt)
//   ESC [ Z                     Shift-Tab                            0, 0Fh
//   ESC [ 1;5A and the like     the same keys with modifiers, taken as the plain key
//   ESC O j..y, ESC O M         keypad in application mode: * + , - . / 0-9, Enter
//   ESC letter/digit/-/=        Alt with that key                    0, its PC scan code
//   ESC (nothing within the settle time, or a control byte next)     27
//   Ctrl-C (03h)                Ctrl-Break: *ctrlBreak, not a key
//   NUL                         Ctrl-@                               0, 03h
//   UTF-8                       its CP437 character, dropped when CP437 has none
//
// Dropped: unknown or unfinished sequences, CSI sequences longer than PendingLimit bytes (up to
// their final byte), 0xFF and every malformed or overlong UTF-8 form. A byte that cannot belong to
// the sequence in progress (a control byte, a high byte) ends it and is decoded afresh, so nothing
// after a broken sequence is lost.
#include "platform/keydecoder.h"

#include <string>

#include "platform/charset.h"

namespace {

enum DecoderState {
    Ground = 0,
    AfterEsc, // ESC
    Csi,      // ESC [ parameters...
    Ss3,      // ESC O
    LinuxF,   // ESC [ [
    DropCsi,  // an overlong CSI sequence, dropped up to its final byte
    Utf8,     // inside a UTF-8 character
};

constexpr size_t PendingLimit = 16;

void Extended(std::string& out, uint8_t scan) {
    out += '\0';
    out += char(scan);
}

void Reset(KeyDecoder& d) {
    d.State = Ground;
    d.Pending.clear();
    d.Utf8 = Utf8Decoder{};
}

// The final byte of ESC [ params final; params is what came between.
void FinishCsi(const std::string& params, char final, std::string& out) {
    // clang-format off
    switch (final) {
    case 'A': Extended(out, ScanUp); return;
    case 'B': Extended(out, ScanDown); return;
    case 'C': Extended(out, ScanRight); return;
    case 'D': Extended(out, ScanLeft); return;
    case 'H': Extended(out, ScanHome); return;
    case 'F': Extended(out, ScanEnd); return;
    case 'Z': Extended(out, ScanShiftTab); return;
    case 'P': Extended(out, ScanF1); return;       // ESC [ 1;2P: a modified F1
    case 'Q': Extended(out, ScanF1 + 1); return;
    case 'R': Extended(out, ScanF1 + 2); return;
    case 'S': Extended(out, ScanF1 + 3); return;
    case '~': break;
    default: return;  // anything else (focus reports, ...) is no key
    }
    // clang-format on
    int n = 0;
    for (char c : params) {
        if (c == ';') break;
        if (c < '0' || c > '9') return;
        n = n * 10 + (c - '0');
        if (n > 99) return; // no key has a number this long
    }
    uint8_t scan = 0;
    // clang-format off
    switch (n) {
    case 1: case 7: scan = ScanHome; break;
    case 2: scan = ScanIns; break;
    case 3: scan = ScanDel; break;
    case 4: case 8: scan = ScanEnd; break;
    case 5: scan = ScanPgUp; break;
    case 6: scan = ScanPgDn; break;
    case 11: case 12: case 13: case 14: case 15: scan = uint8_t(ScanF1 + n - 11); break;
    case 17: case 18: case 19: case 20: case 21: scan = uint8_t(ScanF1 + 5 + n - 17); break;
    case 23: scan = ScanF11; break;
    case 24: scan = ScanF12; break;
    default: return;
    }
    // clang-format on
    Extended(out, scan);
}

// ESC O x.
void FinishSs3(uint8_t b, std::string& out) {
    if (b >= 'P' && b <= 'S') return Extended(out, uint8_t(ScanF1 + b - 'P'));
    if (b >= 'j' && b <= 'y') { // application keypad: * + , - . / 0..9
        out += "*+,-./0123456789"[b - 'j'];
        return;
    }
    // clang-format off
    switch (b) {
    case 'A': Extended(out, ScanUp); return;
    case 'B': Extended(out, ScanDown); return;
    case 'C': Extended(out, ScanRight); return;
    case 'D': Extended(out, ScanLeft); return;
    case 'H': Extended(out, ScanHome); return;
    case 'F': Extended(out, ScanEnd); return;
    case 'M': out += '\r'; return;
    default: return;
    }
    // clang-format on
}

void GroundByte(KeyDecoder& d, uint8_t b, std::string& out, bool* ctrlBreak) {
    if (b == 0x1B) {
        d.State = AfterEsc;
        d.Pending.assign(1, char(b));
    } else if (b == 0x03) {
        if (ctrlBreak) *ctrlBreak = true;
    } else if (b == 0x00) {
        Extended(out, ScanCtrlAt);
    } else if (b < 0x80) {
        out += char(b);
    } else if (Utf8Feed(d.Utf8, b) == Utf8Incomplete) { // a UTF-8 lead byte
        d.State = Utf8;
    }
    // 0x80-0xC1 and 0xF5-0xFF cannot start a character: dropped.
}

} // namespace

uint8_t AltScanCode(uint8_t ch) {
    static constexpr uint8_t Letters[26] = {
        // clang-format off
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,  // A-M
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,  // N-Z
        // clang-format on
    };
    if (ch >= 'a' && ch <= 'z') return Letters[ch - 'a'];
    if (ch >= 'A' && ch <= 'Z') return Letters[ch - 'A'];
    if (ch >= '1' && ch <= '9') return uint8_t(0x78 + ch - '1');
    if (ch == '0') return 0x81;
    if (ch == '-') return 0x82;
    if (ch == '=') return 0x83;
    return 0;
}

void KeyDecoderFeed(KeyDecoder& d, uint8_t b, std::string& out, bool* ctrlBreak) {
    switch (d.State) {
    case Ground:
        GroundByte(d, b, out, ctrlBreak);
        return;

    case AfterEsc:
        if (b == '[') {
            d.State = Csi;
            d.Pending += char(b);
        } else if (b == 'O') {
            d.State = Ss3;
            d.Pending += char(b);
        } else if (b >= 0x20 && b < 0x7F) { // Alt with a printable key; no PC key: dropped
            Reset(d);
            if (uint8_t scan = AltScanCode(b)) Extended(out, scan);
        } else if (b == 0x7F) { // Alt-Backspace
            Reset(d);
            Extended(out, 0x0E);
        } else { // a lone ESC, then a byte of its own (another ESC, a control, UTF-8)
            Reset(d);
            out += '\x1b';
            GroundByte(d, b, out, ctrlBreak);
        }
        return;

    case Csi:
        if (b == '[' && d.Pending == "\x1b[") {
            d.State = LinuxF;
        } else if (b >= 0x40 && b <= 0x7E) {
            std::string params = d.Pending.substr(2);
            Reset(d);
            FinishCsi(params, char(b), out);
        } else if (b >= 0x20 && b <= 0x3F) {
            if (d.Pending.size() < PendingLimit) {
                d.Pending += char(b);
            } else {
                Reset(d);
                d.State = DropCsi;
            }
        } else {
            Reset(d);
            GroundByte(d, b, out, ctrlBreak);
        }
        return;

    case Ss3:
        Reset(d);
        if (b >= 0x20 && b < 0x7F)
            FinishSs3(b, out);
        else
            GroundByte(d, b, out, ctrlBreak);
        return;

    case LinuxF:
        Reset(d);
        if (b >= 'A' && b <= 'E')
            Extended(out, uint8_t(ScanF1 + b - 'A'));
        else if (b < 0x20 || b >= 0x7F)
            GroundByte(d, b, out, ctrlBreak);
        return;

    case DropCsi:
        if (b >= 0x40 && b <= 0x7E) {
            Reset(d);
        } else if (b < 0x20 || b >= 0x7F) {
            Reset(d);
            GroundByte(d, b, out, ctrlBreak);
        }
        return;

    case Utf8:
        if ((b & 0xC0) != 0x80) { // the character broke off: dropped, this byte afresh
            Reset(d);
            GroundByte(d, b, out, ctrlBreak);
            return;
        }
        {
            int32_t cp = Utf8Feed(d.Utf8, b);
            if (cp == Utf8Incomplete) return;
            Reset(d);
            // The glyphs of control codes stay glyphs: dropped, as is what CP437 lacks.
            int ch = cp >= 0 ? Utf8KeyFromCodePoint(uint32_t(cp)) : -1;
            if (ch >= 0x80) out += char(ch);
        }
        return;

    default:
        Reset(d);
        return;
    }
}

void KeyDecoderSettle(KeyDecoder& d, std::string& out) {
    if (d.State == AfterEsc) {
        out += '\x1b';
    } else if (d.State == Ss3) {
        Extended(out, AltScanCode('O')); // ESC O and nothing more: Alt-O after all
    }
    Reset(d);
}

bool KeyDecoderBusy(const KeyDecoder& d) {
    return d.State != Ground;
}
