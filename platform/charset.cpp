// The caller's character set: its names, the UTF-8 decoder shared by every reader of UTF-8, and
// the translation of the caller's line in utf8 (out: CP437 into UTF-8, in: UTF-8 into keys); the
// caller's escape sequences taken out of what arrives, the terminal's answers read among them.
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
        o.State = Utf8OutputState::AfterEsc;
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

bool CharsetFromSetting(std::string_view setting, LineCharset* charset, unsigned* probeMs) {
    *probeMs = 0;
    const std::size_t colon = setting.find(':');
    if (colon == std::string_view::npos) return CharsetFromName(setting, charset);
    const std::string_view wait = setting.substr(colon + 1);
    if (!EqualIgnoringAsciiCase(setting.substr(0, colon), "auto") || wait.empty() ||
        wait.size() > 5)
        return false;
    unsigned ms = 0;
    for (char c : wait) {
        if (c < '0' || c > '9') return false;
        ms = ms * 10 + unsigned(c - '0');
    }
    if (ms < 1 || ms > CharsetProbeLongestMs) return false;
    *charset = LineCharset::Auto;
    *probeMs = ms;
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
    case Utf8OutputState::AfterEsc:
        if (b >= 0x20 && b < 0x7F) {
            o.State = b == '[' ? Utf8OutputState::InCsi : Utf8OutputState::Text;
            o.ParamsTwo = 0;
            out[0] = b;
            return 1;
        }
        break;
    case Utf8OutputState::InCsi:
        if (b >= 0x20 && b <= 0x3F) {
            o.ParamsTwo = (o.ParamsTwo == 0 && b == '2') ? 1 : 2;
            out[0] = b;
            return 1;
        }
        if (b >= 0x40 && b <= 0x7E) {
            const bool clear = b == 'J' && o.ParamsTwo == 1;
            o.State = Utf8OutputState::Text;
            o.ParamsTwo = 0;
            out[0] = b;
            return clear ? 1 + Put(out + 1, "\x1b[H") : 1;
        }
        break;
    case Utf8OutputState::Text:
        return TextByte(o, b, out);
    }
    // A control or high byte ends the sequence and is a byte of its own.
    o.State = Utf8OutputState::Text;
    o.ParamsTwo = 0;
    return TextByte(o, b, out);
}

int Utf8InputByte(Utf8Decoder& d, uint8_t b) {
    int32_t cp = Utf8Feed(d, b);
    if (cp < 0) return -1;
    const int key = Utf8KeyFromCodePoint(uint32_t(cp));
    return key >= 0 ? key : KeyNotInCodePage;
}

namespace {

using enum CallerEscapesState;

void StartSequence(CallerEscapes& e, CallerEscapesState state) {
    e.State = state;
    e.Length = e.Index = 0;
    e.Bad = false;
    e.Value[0] = e.Value[1] = 0;
}

// A body byte of ESC [ row ; column R.
void AnswerByte(CallerEscapes& e, uint8_t b) {
    if (b >= '0' && b <= '9') {
        e.Value[e.Index] = e.Value[e.Index] * 10 + uint32_t(b - '0');
        if (e.Value[e.Index] > 9999) e.Bad = true;
    } else if (b == ';' && e.Index == 0) {
        e.Index = 1;
    } else {
        e.Bad = true;
    }
}

void AnswerEnds(const CallerEscapes& e, CursorAnswers* a, uint8_t final) {
    if (a && final == 'R' && !e.Bad && e.Index == 1 && e.Value[0] != 0 && e.Value[1] != 0 &&
        a->Got < 2) {
        a->Row[a->Got] = uint16_t(e.Value[0]);
        a->Column[a->Got] = uint16_t(e.Value[1]);
        a->Got++;
    }
}

} // namespace

std::size_t CallerEscapesTake(CallerEscapes& e, CursorAnswers* answers, const uint8_t* in,
                              std::size_t n, uint8_t* out) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; i++) {
        const uint8_t b = in[i];
        if (e.State == AfterEsc && b != '[' && b != 'O') {
            out[kept++] = Esc; // no sequence: the ESC key, and this byte afresh
            e.State = NoSequence;
        } else if (e.State != NoSequence && (b < 0x20 || b >= 0x7F)) {
            e.State =
                NoSequence; // a control or a high byte ends the sequence (dropped), and is itself
        }
        switch (e.State) {
        case NoSequence:
            if (b == Esc)
                e.State = AfterEsc;
            else
                out[kept++] = b;
            break;
        case AfterEsc:
            StartSequence(e, b == '[' ? InCsi : InSs3);
            break;
        case InCsi:
        case InSs3:
            if (b >= 0x40) {
                if (e.State == InCsi && b == '[' && e.Length == 0) {
                    e.State = LinuxF;
                } else {
                    if (e.State == InCsi) AnswerEnds(e, answers, b);
                    e.State = NoSequence;
                }
            } else if (++e.Length > EscapeLimit) {
                e.State = DropRest;
            } else {
                AnswerByte(e, b);
            }
            break;
        case LinuxF: // ESC [ [ and one letter
            e.State = NoSequence;
            break;
        case DropRest: // a sequence too long to be one: dropped up to its final byte
            if (b >= 0x40) e.State = NoSequence;
            break;
        }
    }
    return kept;
}

std::size_t CallerEscapesSettle(CallerEscapes& e, uint8_t* out) {
    const bool loneEsc = e.State == AfterEsc;
    e.State = NoSequence;
    if (!loneEsc) return 0;
    out[0] = Esc;
    return 1;
}

LineCharset CursorAnswersCharset(const CursorAnswers& a) {
    if (a.Got == 2 && a.Row[0] == a.Row[1] && a.Column[1] == a.Column[0] + 1)
        return LineCharset::Utf8;
    return LineCharset::Cp437;
}
