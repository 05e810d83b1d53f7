#pragma once
// The caller's character set, a property of the line: cp437 (every byte as the door writes it),
// utf8 (the glyphs the PC shows go out as their Unicode characters in UTF-8, and the caller's
// UTF-8 comes in as CP437 keys) or auto (asked of the terminal when the port is activated).
// Files on disk stay CP437 whatever the line speaks.
//
// Also the one UTF-8 decoder of the program: the sysop's keyboard, the caller's line and a test
// reading a terminal's view all decode with Utf8Feed; and the caller's escape sequences (keys the
// door does not use, the terminal's answers) taken out of what arrives, whatever the charset.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class LineCharset : uint8_t { Cp437, Utf8, Auto };

// "cp437", "utf8" or "auto" (any case; "utf-8" too); false for anything else.
bool CharsetFromName(std::string_view name, LineCharset* charset);
// A name as above, or "auto:MS": auto waiting MS milliseconds (1 to CharsetProbeLongestMs) for
// the terminal's answers. *probeMs is 0 when no wait is given; false for anything else.
bool CharsetFromSetting(std::string_view setting, LineCharset* charset, unsigned* probeMs);
constexpr unsigned CharsetProbeLongestMs = 10000;
const char* CharsetName(LineCharset charset);

// ---- The UTF-8 decoder ----------------------------------------------------------------------

// A strict decoder, one byte at a time: overlong forms, surrogates, code points above 10FFFFh,
// stray continuation bytes and the bytes C0h, C1h, F5h-FFh are no character. A character that
// breaks off is dropped and the byte that broke it is decoded afresh, so nothing after a broken
// sequence is lost. All fields are set and cleared by Utf8Feed.
struct Utf8Decoder {
    uint32_t Code = 0;  // the character being decoded
    uint8_t Left = 0;   // its continuation bytes still to come
    uint8_t Length = 0; // its length, to refuse overlong forms
};
constexpr int32_t Utf8Incomplete = -1; // inside a character: more bytes to come
constexpr int32_t Utf8Malformed = -2;  // no character (dropped)
// The code point the byte completes (an ASCII byte is its own), or one of the two above.
int32_t Utf8Feed(Utf8Decoder& d, uint8_t byte);
// A decoded code point as a key: ASCII is itself, any other character its CP437 code from 80h
// up; -1 when CP437 has none or it is the picture of a control code (typing a smiley is no
// Ctrl-A).
int Utf8KeyFromCodePoint(uint32_t codePoint);

// ---- The caller's line in utf8 -------------------------------------------------------------

// Where Utf8OutputByte is in what the door writes.
enum class Utf8OutputState : uint8_t {
    Text,     // glyphs and controls
    AfterEsc, // an ESC was passed on
    InCsi,    // inside ESC [ ..., up to its final byte
};

// What the door writes, as a UTF-8 terminal must receive it: glyphs (01h-1Fh shown as pictures,
// 7Fh-FFh) as UTF-8; NUL, CR, LF, BS, BEL, TAB, ESC and the whole of every escape sequence as
// they are; a form feed as ESC [ 2 J ESC [ H, and ESC [ 2 J followed by ESC [ H, because such
// terminals neither clear on a form feed nor home the cursor on a clear as a PC does. Fields are
// set by Utf8OutputByte.
struct Utf8Output {
    Utf8OutputState State = Utf8OutputState::Text;
    uint8_t ParamsTwo = 0; // inside ESC [: 0 no parameter yet, 1 exactly "2" so far, 2 other
};
// Appends the UTF-8 form of one byte to out[]; returns how many bytes it wrote (at most 7).
std::size_t Utf8OutputByte(Utf8Output& o, uint8_t byte, uint8_t* out);
constexpr std::size_t Utf8OutputMax = 7;

// The key a character without a CP437 key becomes (one CP437 lacks, or the picture of a control
// code): the last byte of the code page, which line input takes for no character and answers
// with a bell, and which no menu or prompt has among its keys.
constexpr uint8_t KeyNotInCodePage = 0xFF;
// The caller's UTF-8 into CP437 keys: a character without a CP437 key gives KeyNotInCodePage, a
// malformed sequence no key at all. Returns the key byte, or -1 when this byte completes no key.
int Utf8InputByte(Utf8Decoder& d, uint8_t byte);

// ---- Asking the terminal (auto) -------------------------------------------------------------

// The question: at column 1, the cursor position (ESC [ 6 n) before and after a test character,
// the cent sign in UTF-8, which a UTF-8 terminal shows in one column and a CP437 one as two
// characters.
constexpr std::string_view CursorProbe = "\r\x1b[6n\xc2\xa2\x1b[6n";

// The terminal's answers, ESC [ row ; column R, as CallerEscapesTake finds them among the
// caller's escape sequences while they are awaited. Fields are set by CallerEscapesTake.
struct CursorAnswers {
    uint8_t Got = 0; // well-formed answers so far (at most two are kept)
    uint16_t Row[2] = {}, Column[2] = {};
};
// utf8 when both answers came, on one row, one column apart; cp437 otherwise.
LineCharset CursorAnswersCharset(const CursorAnswers& a);

// ---- The caller's escape sequences ----------------------------------------------------------

// Where CallerEscapesTake is among the caller's bytes.
enum class CallerEscapesState : uint8_t {
    NoSequence, // bytes are keys
    AfterEsc,   // an ESC was held back
    InCsi,      // inside ESC [ body final
    LinuxF,     // after ESC [ [, its letter follows
    InSs3,      // inside ESC O body final
    DropRest,   // the rest of a sequence too long to be one, dropped up to its final byte
};

// What a caller's terminal sends for the keys the door has no use for (the cursor keys, Home,
// Del, PgUp, the function keys) and its answers to the door's question, taken out of what
// arrives before any of it is a key. In either character set: every byte of a sequence is ASCII.
//
//   ESC [ body final        CSI: body bytes 20h-3Fh, a final byte 40h-7Eh
//   ESC [ [ x               the Linux console's F1-F5
//   ESC O body final        SS3: F1-F4, the cursor keys and the keypad in application mode
//   ESC, then nothing       the ESC key, once the line stays quiet (CallerEscapesSettle)
//   ESC, then another byte  the ESC key, and the byte taken afresh (ESC ESC, Alt with a key)
//
// A control byte or a byte from 7Fh up inside a sequence ends it: the sequence is dropped and the
// byte taken afresh. A sequence longer than EscapeLimit body bytes is dropped up to its final
// byte; one still unfinished when the line stays quiet is dropped whole. Fields are set by
// CallerEscapesTake and CallerEscapesSettle.
struct CallerEscapes {
    CallerEscapesState State = CallerEscapesState::NoSequence;
    uint8_t Length = 0; // body bytes of the sequence so far
    uint8_t Index = 0;  // a cursor answer: 0 the row, 1 the column is being read
    bool Bad = false;   // the sequence cannot be a cursor answer
    uint32_t Value[2] = {};
};
constexpr uint8_t EscapeLimit = 16; // body bytes a sequence may have (a cursor answer's too)
// The bytes in[0..n) without the escape sequences, into out[], which has room for n + 1 bytes
// (an ESC held from before may come out with the byte after it) and is not in[]; returns how
// many it wrote. While answers is given, the cursor answers among them are kept there.
std::size_t CallerEscapesTake(CallerEscapes& e, CursorAnswers* answers, const uint8_t* in,
                              std::size_t n, uint8_t* out);
// Whether a sequence (or a lone ESC) is unfinished at the end of what was taken.
inline bool CallerEscapesPending(const CallerEscapes& e) {
    return e.State != CallerEscapesState::NoSequence;
}
// The line stayed quiet: an unfinished sequence ends. Returns 1 with the ESC key in out[0] when
// a lone ESC was waiting, 0 when a sequence was dropped or none was unfinished.
std::size_t CallerEscapesSettle(CallerEscapes& e, uint8_t* out);
