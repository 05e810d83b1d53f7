// The sysop's PC text screen and the console ANSI driver that the local output stream passes
// through. The driver behaves like DOS's ANSI.SYS:
//
//   ESC [ ... m     SGR: 0 light grey on black, 1 bright, 5 blink, 30-37 foreground,
//                   40-47 background; several parameters in one sequence, an empty one is 0.
//                   (A host terminal's 90-97 bright foreground is read too, in DecodeUtf8 mode.)
//   ESC [ 2 J       clear the screen in the current attribute, cursor home
//   ESC [ r ; c H   cursor position (also "f"); missing or 0 parameters are 1, clamped
//   ESC [ K         clear from the cursor to the end of the line (1K to it, 2K the whole line)
//   ESC [ s / u     save / restore the cursor
//   ESC [ n A/B/C/D cursor up / down / forward / back, n missing or 0 is 1, stopping at the edge
//   CR, LF          column 1; next row, on row 25 the whole screen scrolls up one line
//   BS              cursor left, nothing erased, not past column 1
//   BEL             counted in Bells, nothing shown
//   TAB             to the next tab stop (columns 9, 17, ... 73, then 80)
//
// Wrapping: writing column 80 leaves the cursor on column 80 with the wrap pending; the next
// printable character goes to column 1 of the next row (scrolling on row 25). CR, LF, BS and
// every cursor movement cancel the pending wrap, so a full 80-column line followed by CR LF ends
// up on the next line, not two lines down.
//
// Other sequences are swallowed: ESC followed by a byte other than '[' (two-byte escapes like
// ESC 7), CSI sequences with another final byte (ESC [ ? 25 h ...), and CSI sequences whose
// parameters grow beyond AnsiParamLimit bytes (the rest up to the final byte is dropped). A
// control byte or a byte from 0x7F up inside a sequence ends it unfinished and is acted on as
// itself; ESC inside a sequence starts a new one. Every other byte, including NUL, the glyph bytes
// 0x01-0x1F not named above, FF and 0x7F, is written as a character.
//
// Contents: cells and cursor; ANSI colour sequences; the driver (control bytes, CSI dispatch,
// the byte loop).
#include "platform/screen.h"

#include "platform/ascii.h"
#include "platform/charset.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

TextScreen LocalScreen;

// ---- Cells and cursor -------------------------------------------------------------------------

void ScreenReset(TextScreen& s) {
    s = TextScreen();
    for (bool& d : s.RowDirty)
        d = true;
}

static void BlankRow(TextScreen& s, int row, uint8_t attr) {
    for (ScreenCell& c : s.Cells[row - 1])
        c = {' ', attr};
    s.RowDirty[row - 1] = true;
}

static void ClearAll(TextScreen& s, uint8_t attr) {
    for (int r = 1; r <= ScreenRows; r++)
        BlankRow(s, r, attr);
    ScreenMoveCursor(s, {1, 1});
}

// The program's direct clears use its own clearing colour, as a PC program's screen unit keeps
// its text attribute apart from the console driver's colour.
void ScreenClear(TextScreen& s) {
    ClearAll(s, s.ClearAttr);
}

void ScreenClearToEol(TextScreen& s) {
    for (int c = s.CursorColumn; c <= ScreenColumns; c++)
        ScreenPutCell(s, {s.CursorRow, c}, ' ', s.ClearAttr);
}

void ScreenMoveCursor(TextScreen& s, ScreenPosition at) {
    s.CursorColumn = std::clamp(at.Column, 1, ScreenColumns);
    s.CursorRow = std::clamp(at.Row, 1, ScreenRows);
    s.WrapPending = false;
}

static bool OnScreen(ScreenPosition at) {
    return at.Column >= 1 && at.Column <= ScreenColumns && at.Row >= 1 && at.Row <= ScreenRows;
}

void ScreenPutCell(TextScreen& s, ScreenPosition at, uint8_t ch, uint8_t attr) {
    if (!OnScreen(at)) return;
    s.Cells[at.Row - 1][at.Column - 1] = {ch, attr};
    s.RowDirty[at.Row - 1] = true;
}

void ScreenPutChar(TextScreen& s, ScreenPosition at, uint8_t ch) {
    if (!OnScreen(at)) return;
    s.Cells[at.Row - 1][at.Column - 1].Char = ch;
    s.RowDirty[at.Row - 1] = true;
}

// Four cells are eight bytes, a character and then its attribute each: where the machine stores
// the low byte of a word first, four characters spread into the low bytes of a word's four
// halves make four cells at once. With SSE2, sixteen characters interleaved with their
// attributes make sixteen cells.
static_assert(sizeof(ScreenCell) == 2 && offsetof(ScreenCell, Char) == 0);
constexpr bool FourCellsAtOnce = std::endian::native == std::endian::little;

static uint64_t SpreadFourChars(const char* text) {
    uint32_t four;
    std::memcpy(&four, text, 4);
    uint64_t w = four;
    w = (w | (w << 16)) & 0x0000FFFF0000FFFF;
    return (w | (w << 8)) & 0x00FF00FF00FF00FF;
}

void ScreenStoreCells(ScreenCell* cells, std::string_view text, uint8_t attr) {
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i sixteen = _mm_set1_epi8(char(attr));
    for (; k + 16 <= text.size(); k += 16) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + k));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + k), _mm_unpacklo_epi8(chars, sixteen));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(cells + k + 8),
                         _mm_unpackhi_epi8(chars, sixteen));
    }
#endif
    if constexpr (FourCellsAtOnce) {
        const uint64_t attrs = 0x0100010001000100 * uint64_t(attr);
        for (; k + 4 <= text.size(); k += 4) {
            const uint64_t four = SpreadFourChars(text.data() + k) | attrs;
            std::memcpy(static_cast<void*>(cells + k), &four, 8);
        }
    }
    for (; k < text.size(); k++)
        cells[k] = ScreenCell{uint8_t(text[k]), attr};
}

void ScreenStoreChars(ScreenCell* cells, std::string_view text) {
    std::size_t k = 0;
#if defined(__SSE2__)
    const __m128i attrs = _mm_set1_epi16(short(0xFF00)), none = _mm_setzero_si128(); // masks
    for (; k + 16 <= text.size(); k += 16) {
        const __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + k));
        __m128i* to = reinterpret_cast<__m128i*>(cells + k);
        const __m128i low = _mm_and_si128(_mm_loadu_si128(to), attrs);
        const __m128i high = _mm_and_si128(_mm_loadu_si128(to + 1), attrs);
        _mm_storeu_si128(to, _mm_or_si128(low, _mm_unpacklo_epi8(chars, none)));
        _mm_storeu_si128(to + 1, _mm_or_si128(high, _mm_unpackhi_epi8(chars, none)));
    }
#endif
    if constexpr (FourCellsAtOnce) {
        for (; k + 4 <= text.size(); k += 4) {
            uint64_t four;
            std::memcpy(&four, cells + k, 8);
            four = (four & 0xFF00FF00FF00FF00) | SpreadFourChars(text.data() + k);
            std::memcpy(static_cast<void*>(cells + k), &four, 8);
        }
    }
    for (; k < text.size(); k++)
        cells[k].Char = uint8_t(text[k]);
}

std::string ScreenRowText(const TextScreen& s, int row) {
    std::string t;
    if (row < 1 || row > ScreenRows) return t;
    for (const ScreenCell& c : s.Cells[row - 1])
        t += char(c.Char);
    return t;
}

uint8_t ScreenAttrAt(const TextScreen& s, ScreenPosition at) {
    return OnScreen(at) ? s.Cells[at.Row - 1][at.Column - 1].Attr : 0;
}

uint8_t VideoBiosMode() {
    return 3;
}
bool VideoBiosIsVga() {
    return true;
}

// ---- ANSI colour sequences -------------------------------------------------------------------

// ANSI counts the colours red, green, yellow, blue where the PC counts blue, green, cyan, red:
// PC colour to ANSI colour, and the same table takes ANSI back to PC.
static constexpr uint8_t PcAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The tail every form shares: the foreground after its group digit (3, or 9 for bright), then
// ";4", the background and the final 'm'.
static void AppendColours(std::string& seq, char group, uint8_t foreground, uint8_t background) {
    seq += group;
    seq += char('0' + PcAnsiColour[foreground & 7]);
    seq += ";4";
    seq += char('0' + PcAnsiColour[background & 7]);
    seq += 'm';
}

std::string AnsiColourSequence(Colours colours) {
    std::string seq = colours.Blink == 1 ? "\x1b[" : "\x1b[0;";
    seq += colours.Foreground > 7 ? '1' : '0';
    seq += colours.Blink == 1 ? ";5;" : ";";
    AppendColours(seq, '3', colours.Foreground, colours.Background);
    return seq;
}

std::string CompactColourSequence(Colours colours) {
    std::string seq = colours.Foreground & 8 ? "\x1b[0;1;" : "\x1b[0;";
    AppendColours(seq, '3', colours.Foreground, colours.Background);
    return seq;
}

void AppendAttributeSequence(std::string& out, uint8_t attribute) {
    out += attribute & 0x80 ? "\x1b[0;5;" : "\x1b[0;";
    AppendColours(out, (attribute & 0x08) ? '9' : '3', attribute, uint8_t(attribute >> 4));
}

// ---- The driver ------------------------------------------------------------------------------

// Whole screen up one line; the new bottom row is blank in the current attribute.
static void ScrollUp(TextScreen& s) {
    if (s.KeepScrolledRows) {
        s.ScrolledRows.emplace_back();
        std::copy(std::begin(s.Cells[0]), std::end(s.Cells[0]), s.ScrolledRows.back().begin());
    }
    for (int r = 0; r < ScreenRows - 1; r++)
        std::copy(std::begin(s.Cells[r + 1]), std::end(s.Cells[r + 1]), std::begin(s.Cells[r]));
    for (bool& d : s.RowDirty)
        d = true;
    BlankRow(s, ScreenRows, s.TextAttr);
}

static void CarriageReturn(TextScreen& s) {
    s.CursorColumn = 1;
    s.WrapPending = false;
}

static void LineFeed(TextScreen& s) {
    if (s.CursorRow < ScreenRows)
        s.CursorRow++;
    else
        ScrollUp(s);
    s.WrapPending = false;
}

static void PutPrintable(TextScreen& s, uint8_t ch) {
    if (s.WrapPending) {
        s.CursorColumn = 1;
        LineFeed(s);
    }
    ScreenPutCell(s, {s.CursorRow, s.CursorColumn}, ch, s.TextAttr);
    if (s.CursorColumn < ScreenColumns)
        s.CursorColumn++;
    else
        s.WrapPending = true;
}

// Acts on a byte outside any sequence; returns false when it is not a control the driver knows.
static bool Control(TextScreen& s, uint8_t b) {
    switch (b) {
    case 7: // BEL
        s.Bells++;
        return true;
    case 8: // BS
        if (s.CursorColumn > 1) s.CursorColumn--;
        s.WrapPending = false;
        return true;
    case 9: // TAB
        if (!s.WrapPending)
            s.CursorColumn = std::min(ScreenColumns, (s.CursorColumn - 1) / 8 * 8 + 9);
        return true;
    case 10: // LF
        LineFeed(s);
        return true;
    case 13: // CR
        CarriageReturn(s);
        return true;
    default:
        return false;
    }
}

// Splits "1;;33" into numbers; a missing parameter is 0. At most 16 parameters are kept.
struct CsiParams {
    int Value[16] = {};
    int Count = 0;
    bool Private = false; // a '?', '<', '=' or '>' among the parameter bytes (terminal private)
};

static CsiParams ParseParams(std::string_view p) {
    CsiParams out;
    int value = 0;
    bool any = false;
    for (char c : p) {
        if (c >= '0' && c <= '9') {
            value = std::min(value * 10 + (c - '0'), 9999);
            any = true;
        } else if (c == ';') {
            if (out.Count < 16) out.Value[out.Count++] = value;
            value = 0;
            any = true;
        } else {
            out.Private = true;
        }
    }
    if (any && out.Count < 16) out.Value[out.Count++] = value;
    return out;
}

static int ParamOr1(const CsiParams& p, int i) {
    int v = i < p.Count ? p.Value[i] : 0;
    return v == 0 ? 1 : v;
}

static void SelectGraphicRendition(TextScreen& s, const CsiParams& p) {
    if (p.Count == 0) { // ESC [ m is ESC [ 0 m
        s.TextAttr = 0x07;
        return;
    }
    for (int i = 0; i < p.Count; i++) {
        int v = p.Value[i];
        uint8_t a = s.TextAttr;
        if (v == 0)
            a = 0x07;
        else if (v == 1)
            a |= 0x08;
        else if (v == 5)
            a |= 0x80;
        else if (v >= 30 && v <= 37)
            a = uint8_t((a & 0xF8) | PcAnsiColour[v - 30]);
        else if (v >= 40 && v <= 47)
            a = uint8_t((a & 0x8F) | (PcAnsiColour[v - 40] << 4));
        else if (v >= 90 && v <= 97 && s.DecodeUtf8)
            a = uint8_t((a & 0xF0) | 0x08 | PcAnsiColour[v - 90]);
        s.TextAttr = a;
    }
}

static void ClearLinePart(TextScreen& s, int from, int to) {
    for (int c = from; c <= to; c++)
        ScreenPutCell(s, {s.CursorRow, c}, ' ', s.TextAttr);
}

// A complete CSI sequence: ESC [ params final.
static void DispatchCsi(TextScreen& s, char final) {
    CsiParams p = ParseParams(s.Parser.Params);
    if (p.Private) return; // ESC [ ? 25 h and friends: a terminal's modes, nothing on a PC
    switch (final) {
    case 'm': // SGR, select graphic rendition
        SelectGraphicRendition(s, p);
        break;
    case 'J': // ED, erase in display: ANSI.SYS knows only 2J
        if (p.Count > 0 && p.Value[0] == 2) ClearAll(s, s.TextAttr);
        break;
    case 'K': // EL, erase in line
        if (p.Count == 0 || p.Value[0] == 0)
            ClearLinePart(s, s.CursorColumn, ScreenColumns);
        else if (p.Value[0] == 1)
            ClearLinePart(s, 1, s.CursorColumn);
        else if (p.Value[0] == 2)
            ClearLinePart(s, 1, ScreenColumns);
        break;
    case 'H': // CUP, cursor position
    case 'f': // HVP, horizontal and vertical position
        ScreenMoveCursor(s, {ParamOr1(p, 0), ParamOr1(p, 1)});
        break;
    case 'A': // CUU, cursor up
        ScreenMoveCursor(s, {s.CursorRow - ParamOr1(p, 0), s.CursorColumn});
        break;
    case 'B': // CUD, cursor down
        ScreenMoveCursor(s, {s.CursorRow + ParamOr1(p, 0), s.CursorColumn});
        break;
    case 'C': // CUF, cursor forward
        ScreenMoveCursor(s, {s.CursorRow, s.CursorColumn + ParamOr1(p, 0)});
        break;
    case 'D': // CUB, cursor back
        ScreenMoveCursor(s, {s.CursorRow, s.CursorColumn - ParamOr1(p, 0)});
        break;
    case 's': // SCP, save cursor position
        s.SavedColumn = s.CursorColumn;
        s.SavedRow = s.CursorRow;
        break;
    case 'u': // RCP, restore cursor position
        ScreenMoveCursor(s, {s.SavedRow, s.SavedColumn});
        break;
    default: // anything else is swallowed
        break;
    }
}

enum ParserState { Text = 0, AfterEsc = 1, InCsi = 2, SwallowCsi = 3 };

// One byte of the local stream. literal: the byte is a glyph (decoded from UTF-8), never a control.
static void DriverByte(TextScreen& s, uint8_t b, bool literal) {
    AnsiParser& ps = s.Parser;
    if (literal) {
        ps.State = Text;
        ps.Params.clear();
        PutPrintable(s, b);
        return;
    }
    if (ps.State != Text && (b < 0x20 || b >= 0x7F)) {
        // A control or a high byte inside a sequence ends it unfinished; ESC starts the next.
        ps.Params.clear();
        ps.State = b == 27 ? AfterEsc : Text;
        if (b == 27) return;
    }
    switch (ps.State) {
    case Text:
        if (b == 27) {
            ps.State = AfterEsc;
        } else if (!Control(s, b)) {
            PutPrintable(s, b);
        }
        return;
    case AfterEsc:
        // ESC [ opens a CSI sequence; any other ESC x is a two-byte escape, swallowed.
        ps.State = b == '[' ? InCsi : Text;
        ps.Params.clear();
        return;
    case InCsi:
        if (b >= 0x40 && b <= 0x7E) { // final byte
            ps.State = Text;
            DispatchCsi(s, char(b));
            ps.Params.clear();
        } else if (ps.Params.size() < AnsiParamLimit) {
            ps.Params += char(b);
        } else {
            ps.State = SwallowCsi;
            ps.Params.clear();
        }
        return;
    case SwallowCsi:
        if (b >= 0x40 && b <= 0x7E) ps.State = Text;
        return;
    default:
        ps.State = Text;
        ps.Params.clear();
        return;
    }
}

// UTF-8 in front of the driver (DecodeUtf8): ASCII goes to the driver as it is, a decoded
// character as its CP437 glyph ('?' when CP437 has none); malformed bytes are dropped.
static void Utf8Byte(TextScreen& s, uint8_t b) {
    int32_t cp = Utf8Feed(s.Utf8, b);
    if (cp == Utf8Incomplete || cp == Utf8Malformed) return;
    if (cp < 0x80) {
        DriverByte(s, uint8_t(cp), false);
        return;
    }
    int ch = Utf8ToCodePage437(uint32_t(cp));
    DriverByte(s, ch < 0 ? '?' : uint8_t(ch), true);
}

// A colour sequence whole at bytes[i] (ESC [, digits and semicolons, m, its parameters within
// AnsiParamLimit), acted on at once: what the byte loop does with it from the text state, without
// gathering its parameters byte by byte. Returns its length, or 0 for anything else (the byte loop
// then takes it, a sequence cut at the end of the write included).
static std::size_t PutColourSequence(TextScreen& s, std::string_view bytes, std::size_t i) {
    if (i + 2 >= bytes.size() || bytes[i + 1] != '[') return 0;
    const std::size_t from = i + 2;
    const std::size_t end = std::min(bytes.size(), from + AnsiParamLimit + 1);
    for (std::size_t j = from; j < end; j++) {
        const char c = bytes[j];
        if (c == 'm') {
            SelectGraphicRendition(s, ParseParams(bytes.substr(from, j - from)));
            return j - i + 1;
        }
        if ((c < '0' || c > '9') && c != ';') return 0;
    }
    return 0;
}

bool ScreenTakesPlainText(const TextScreen& s) {
    return s.Parser.State == Text && !s.DecodeUtf8 && !s.WrapPending;
}

// Plain text outside any sequence, the bulk of every display: the printable bytes from
// bytes[i] on that fit in the cursor's row go straight to its cells. Returns how many.
static std::size_t PutPlainRun(TextScreen& s, std::string_view bytes, std::size_t i) {
    const std::size_t room = std::size_t(ScreenColumns - s.CursorColumn + 1);
    const std::size_t limit = std::min(room, bytes.size() - i);
    const char* text = bytes.data() + i;
    const std::size_t n = BytesBeforeControl(text, limit);
    ScreenStoreCells(&s.Cells[s.CursorRow - 1][s.CursorColumn - 1], std::string_view(text, n),
                     s.TextAttr);
    s.RowDirty[s.CursorRow - 1] = true;
    s.CursorColumn += int(n);
    if (s.CursorColumn > ScreenColumns) { // the last one went to column 80
        s.CursorColumn = ScreenColumns;
        s.WrapPending = true;
    }
    return n;
}

void ScreenWrite(TextScreen& s, std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const uint8_t b = uint8_t(bytes[i]);
        if (s.Parser.State == Text && !s.DecodeUtf8) {
            if (b >= 0x20) {
                if (s.WrapPending) {
                    PutPrintable(s, b);
                    i++;
                } else {
                    i += PutPlainRun(s, bytes, i);
                }
                continue;
            }
            if (b == 13 || b == 10) { // every line's end, without Control's switch
                if (b == 13)
                    CarriageReturn(s);
                else
                    LineFeed(s);
                i++;
                continue;
            }
            if (b == 27) {
                if (const std::size_t n = PutColourSequence(s, bytes, i)) {
                    i += n;
                    continue;
                }
            }
        }
        if (s.DecodeUtf8)
            Utf8Byte(s, b);
        else
            DriverByte(s, b, false);
        i++;
    }
}
