// The caller's character set: its names, the UTF-8 decoder shared by every reader of UTF-8, and
// the translation of the caller's line in utf8 (out: CP437 into UTF-8, in: UTF-8 into keys).
//
// The output translation is a byte loop over a small state, so that an escape sequence split
// over any number of writes passes whole:
//
//   ESC [ params final      passed as it is (ESC [ 2 J gets ESC [ H after it)
//   ESC x                   two-byte escapes, passed as they are
//   a control byte or a byte from 7Fh up inside a sequence ends it and is translated itself,
//   as the PC's console driver acts on it
#include "platform/charset.h"

#include "platform/ascii.h"
#include "platform/cp437.h"

#include <array>
#include <cstring>

namespace {

constexpr uint8_t Esc = 0x1B;

// The bytes that reach a UTF-8 terminal for each CP437 byte outside an escape sequence:
// length in [0], the bytes after it.
struct GlyphTable {
    uint8_t Bytes[256][4];
};

GlyphTable MakeGlyphTable() {
    GlyphTable t{};
    for (int b = 0; b < 256; b++) {
        std::string u;
        bool passes = b == 0x00 || b == 0x07 || b == 0x08 || b == 0x09 || b == 0x0A || b == 0x0D ||
                      b == Esc || (b >= 0x20 && b < 0x7F);
        if (passes)
            u = std::string(1, char(b));
        else
            AppendCodePage437Utf8(u, uint8_t(b));
        t.Bytes[b][0] = uint8_t(u.size());
        std::memcpy(&t.Bytes[b][1], u.data(), u.size());
    }
    return t;
}

const GlyphTable Glyphs = MakeGlyphTable();

std::size_t Put(uint8_t* out, std::string_view s) {
    std::memcpy(out, s.data(), s.size());
    return s.size();
}

std::size_t TextByte(Utf8Output& o, uint8_t b, uint8_t* out) {
    if (b == Esc) {
        o.State = 1;
        out[0] = b;
        return 1;
    }
    if (b == 0x0C) return Put(out, "\x1b[2J\x1b[H"); // form feed: the clear screen
    const uint8_t* g = Glyphs.Bytes[b];
    std::memcpy(out, g + 1, 3);
    return g[0];
}

} // namespace

bool CharsetFromName(std::string_view name, LineCharset* charset) {
    if (EqualIgnoringAsciiCase(name, "cp437")) {
        *charset = LineCharset::Cp437;
    } else if (EqualIgnoringAsciiCase(name, "utf8") || EqualIgnoringAsciiCase(name, "utf-8")) {
        *charset = LineCharset::Utf8;
    } else if (EqualIgnoringAsciiCase(name, "auto")) {
        *charset = LineCharset::Auto;
    } else {
        return false;
    }
    return true;
}

const char* CharsetName(LineCharset charset) {
    switch (charset) {
    case LineCharset::Utf8:
        return "utf8";
    case LineCharset::Auto:
        return "auto";
    default:
        return "cp437";
    }
}

int32_t Utf8Feed(Utf8Decoder& d, uint8_t b) {
    if (d.Left != 0) {
        if ((b & 0xC0) == 0x80) {
            d.Code = (d.Code << 6) | (b & 0x3Fu);
            if (--d.Left != 0) return Utf8Incomplete;
            static constexpr uint32_t Smallest[5] = {0, 0, 0x80, 0x800, 0x10000};
            const uint32_t cp = d.Code;
            const bool valid =
                cp >= Smallest[d.Length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
            d = Utf8Decoder{};
            return valid ? int32_t(cp) : Utf8Malformed;
        }
        d = Utf8Decoder{}; // the character broke off: dropped, this byte afresh
    }
    if (b < 0x80) return b;
    if (b >= 0xC2 && b <= 0xF4) { // a lead byte
        d.Length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        d.Left = uint8_t(d.Length - 1);
        d.Code = b & (0x7Fu >> d.Length);
        return Utf8Incomplete;
    }
    return Utf8Malformed; // 80h-C1h and F5h-FFh cannot start a character
}

int Utf8KeyFromCodePoint(uint32_t codePoint) {
    if (codePoint < 0x80) return int(codePoint);
    int ch = Utf8ToCodePage437(codePoint);
    return ch >= 0x80 ? ch : -1;
}

std::size_t Utf8OutputByte(Utf8Output& o, uint8_t b, uint8_t* out) {
    switch (o.State) {
    case 1: // after ESC
        if (b >= 0x20 && b < 0x7F) {
            o.State = b == '[' ? 2 : 0;
            o.ParamsTwo = 0;
            out[0] = b;
            return 1;
        }
        break;
    case 2: // inside ESC [ ...
        if (b >= 0x20 && b <= 0x3F) {
            o.ParamsTwo = (o.ParamsTwo == 0 && b == '2') ? 1 : 2;
            out[0] = b;
            return 1;
        }
        if (b >= 0x40 && b <= 0x7E) {
            const bool clear = b == 'J' && o.ParamsTwo == 1;
            o.State = 0;
            o.ParamsTwo = 0;
            out[0] = b;
            return clear ? 1 + Put(out + 1, "\x1b[H") : 1;
        }
        break;
    default:
        return TextByte(o, b, out);
    }
    o.State = 0; // a control or high byte ends the sequence and is a byte of its own
    o.ParamsTwo = 0;
    return TextByte(o, b, out);
}

int Utf8InputByte(Utf8Decoder& d, uint8_t b) {
    int32_t cp = Utf8Feed(d, b);
    if (cp < 0) return -1;
    const int key = Utf8KeyFromCodePoint(uint32_t(cp));
    return key >= 0 ? key : KeyNotInCodePage;
}

std::size_t CursorAnswersTake(CursorAnswers& a, uint8_t* data, std::size_t n) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; i++) {
        const uint8_t b = data[i];
        if (a.State != 0 && (b < 0x20 || b >= 0x7F)) {
            a.State = 0; // a control or a high byte ends the sequence (dropped) and is itself
        }
        switch (a.State) {
        case 0:
            if (b == Esc && a.Got < 2) {
                a.State = 1;
            } else {
                data[kept++] = b;
            }
            break;
        case 1: // ESC: only ESC [ can be an answer; the ESC and its byte are dropped either way
            a.State = b == '[' ? 2 : 0;
            a.Length = a.Index = 0;
            a.Bad = false;
            a.Value[0] = a.Value[1] = 0;
            break;
        case 2: // ESC [ row ; column R
            if (b >= 0x40) {
                if (b == 'R' && !a.Bad && a.Index == 1 && a.Value[0] != 0 && a.Value[1] != 0 &&
                    a.Got < 2) {
                    a.Row[a.Got] = uint16_t(a.Value[0]);
                    a.Column[a.Got] = uint16_t(a.Value[1]);
                    a.Got++;
                }
                a.State = 0;
            } else if (++a.Length > CursorAnswerLimit) {
                a.State = 3;
            } else if (b >= '0' && b <= '9') {
                a.Value[a.Index] = a.Value[a.Index] * 10 + uint32_t(b - '0');
                if (a.Value[a.Index] > 9999) a.Bad = true;
            } else if (b == ';' && a.Index == 0) {
                a.Index = 1;
            } else {
                a.Bad = true;
            }
            break;
        default: // an endless sequence: dropped up to its final byte
            if (b >= 0x40) a.State = 0;
            break;
        }
    }
    return kept;
}

LineCharset CursorAnswersCharset(const CursorAnswers& a) {
    if (a.Got == 2 && a.Row[0] == a.Row[1] && a.Column[1] == a.Column[0] + 1)
        return LineCharset::Utf8;
    return LineCharset::Cp437;
}
