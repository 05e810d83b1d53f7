#pragma once
// The caller's character set, a property of the line: cp437 (every byte as the door writes it),
// utf8 (the glyphs the PC shows go out as their Unicode characters in UTF-8, and the caller's
// UTF-8 comes in as CP437 keys) or auto (asked of the terminal when the port is activated).
// Files on disk stay CP437 whatever the line speaks.
//
// Also the one UTF-8 decoder of the program: the sysop's keyboard, the caller's line and a test
// reading a terminal's view all decode with Utf8Feed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

enum class LineCharset : uint8_t { Cp437, Utf8, Auto };

// "cp437", "utf8" or "auto" (any case; "utf-8" too); false for anything else.
bool CharsetFromName(std::string_view name, LineCharset* charset);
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

// What the door writes, as a UTF-8 terminal must receive it: glyphs (01h-1Fh shown as pictures,
// 7Fh-FFh) as UTF-8; NUL, CR, LF, BS, BEL, TAB, ESC and the whole of every escape sequence as
// they are; a form feed as ESC [ 2 J ESC [ H, and ESC [ 2 J followed by ESC [ H, because such
// terminals neither clear on a form feed nor home the cursor on a clear as a PC does. Fields are
// set by Utf8OutputByte.
struct Utf8Output {
    uint8_t State = 0;     // 0 text, 1 after ESC, 2 inside ESC [ ...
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

// The terminal's answers, ESC [ row ; column R, taken out of what the caller sends. While they
// are awaited every escape sequence from the caller goes: it is an answer, a broken one, or a
// key (a cursor key) the door has no use for. Fields are set by CursorAnswersTake.
struct CursorAnswers {
    uint8_t Got = 0; // well-formed answers so far (at most two are kept)
    uint16_t Row[2] = {}, Column[2] = {};
    uint8_t State = 0;  // 0 data, 1 after ESC, 2 inside ESC [ ..., 3 dropping the
                        // rest of a sequence too long to be an answer
    uint8_t Length = 0; // parameter bytes of the sequence so far
    uint8_t Index = 0;  // 0 the row, 1 the column is being read
    bool Bad = false;   // the sequence cannot be an answer
    uint32_t Value[2] = {};
};
constexpr uint8_t CursorAnswerLimit = 16; // parameter bytes an answer may have
// Takes the answers out of data[0..n) in place; returns how many bytes are left. Once both
// answers are in, bytes pass untouched.
std::size_t CursorAnswersTake(CursorAnswers& a, uint8_t* data, std::size_t n);
// utf8 when both answers came, on one row, one column apart; cp437 otherwise.
LineCharset CursorAnswersCharset(const CursorAnswers& a);
