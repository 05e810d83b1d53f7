#pragma once
// The sysop's PC text screen: 80x25 cells of a code-page-437 character and a PC attribute,
// a cursor, and the console ANSI driver through which the local output stream reaches it.
// Direct video writes go into Cells; the local output stream goes through ScreenWrite.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/charset.h"
#include "platform/cp437.h"

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

// The 16 PC text colours; 8-15 are the bright forms of 0-7, and a background is one of 0-7.
// An attribute holds the foreground in bits 0-3, the background in bits 4-6, blink in bit 7.
enum PcColour : uint8_t {
    Black,
    Blue,
    Green,
    Cyan,
    Red,
    Magenta,
    Brown,
    LightGrey,
    DarkGrey,
    LightBlue,
    LightGreen,
    LightCyan,
    LightRed,
    LightMagenta,
    Yellow,
    White,
};

// A place on the screen, row first, then column, both counted from 1 (row 1-25, column 1-80),
// as the cursor and the cells are addressed throughout. Written {row, column} at a call.
struct ScreenPosition {
    int Row = 1;
    int Column = 1;
    bool operator==(const ScreenPosition&) const = default;
};

// A colour as the door's writers take it: background (0-7; the cells' attribute takes 8-15 as
// background with blink), foreground (0-15), blink (1 blinks). Written {background, foreground,
// blink} at a call, in the order of the writers' colour arguments.
struct Colours {
    uint8_t Background = Black;
    uint8_t Foreground = LightGrey;
    uint8_t Blink = 0;
    bool operator==(const Colours&) const = default;
};
static_assert(std::is_trivially_copyable_v<ScreenPosition> &&
              std::is_trivially_copyable_v<Colours>);

// ANSI colour sequences (SGR) for PC colours, in the three forms the programs send. A colour is
// looked up by its low three bits, so no value reads outside the colour table.
// The door's, for the caller: ESC[0;b;3f;4bm, or ESC[b;5;3f;4bm with blink 1, where b is 1 for
// a foreground above 7 and 0 otherwise.
std::string AnsiColourSequence(Colours colours);
// The setup program's: ESC[0;3f;4bm, with "1;" before the 3 for a bright foreground; it has no
// blink, and colours.Blink is not looked at.
std::string CompactColourSequence(Colours colours);
// A whole attribute, for the sysop's terminal: ESC[0;3f;4bm, bright as 9f, blink as "5;"
// after the 0.
void AppendAttributeSequence(std::string& out, uint8_t attribute);

struct ScreenCell {
    uint8_t Char = ' ';
    uint8_t Attr = 0x07;
};

// Console ANSI driver state; a sequence split across two writes resumes where it stopped.
// States: 0 text, 1 after ESC, 2 inside ESC [ ..., 3 swallowing the rest of a CSI sequence whose
// parameters outgrew AnsiParamLimit (set and cleared by ScreenWrite).
constexpr std::size_t AnsiParamLimit = 32;
struct AnsiParser {
    int State = 0;      // see above; set and cleared by ScreenWrite
    std::string Params; // parameter bytes of the CSI sequence being read, at most AnsiParamLimit
};

struct TextScreen {
    ScreenCell Cells[ScreenRows][ScreenColumns]; // [row-1][column-1]; written by everything
    int CursorColumn = 1;                        // 1..80, moved by the ANSI driver and MoveCursor
    int CursorRow = 1;                           // 1..25
    uint8_t TextAttr = 0x07;  // the console driver's colour: written characters, ESC[2J, ESC[K
    uint8_t ClearAttr = 0x07; // the program's own clearing colour (ScreenClear, ScreenClearToEol);
                              // set by the program, never by the console driver
    int SavedColumn = 1;      // ESC[s / ESC[u
    int SavedRow = 1;
    AnsiParser Parser;
    bool DecodeUtf8 = false;  // read UTF-8 input into CP437 (a test reading a terminal's view)
    Utf8Decoder Utf8;         // UTF-8 decoding state when DecodeUtf8
    int Bells = 0;            // BEL characters received
    bool WrapPending = false; // column 80 was written; the next printable character goes to
                              // column 1 of the next row (set by ScreenWrite, cleared by any
                              // cursor movement)
    bool RowDirty[ScreenRows] = {}; // set by every change, cleared by the presentation
    // A renderer that keeps the whole of a long text sets KeepScrolledRows; every row that
    // scrolls off the top is then appended to ScrolledRows first (cleared by its user).
    bool KeepScrolledRows = false;
    std::vector<std::array<ScreenCell, ScreenColumns>> ScrolledRows;
};

// The local screen the sysop sees. Tests read it directly.
extern TextScreen LocalScreen;

void ScreenReset(TextScreen& s);                         // blank, grey on black, cursor home
void ScreenWrite(TextScreen& s, std::string_view bytes); // through the console ANSI driver
// The next printable bytes are plain text: each takes the next cell of the cursor's row.
bool ScreenTakesPlainText(const TextScreen& s);
void ScreenClear(TextScreen& s);      // all cells blank in ClearAttr, home
void ScreenClearToEol(TextScreen& s); // from the cursor, in ClearAttr
// The cursor to at, each coordinate clamped to the screen.
void ScreenMoveCursor(TextScreen& s, ScreenPosition at);
// A cell off the screen is not written (and reads as attribute 0).
void ScreenPutCell(TextScreen& s, ScreenPosition at, uint8_t ch, uint8_t attr);
void ScreenPutChar(TextScreen& s, ScreenPosition at, uint8_t ch); // keeps the attribute
std::string ScreenRowText(const TextScreen& s, int row); // the 80 CP437 characters of a row
// The characters of text into consecutive cells from cells on (which must hold them all), with
// the given attribute or keeping each cell's own. Neither marks a row.
void ScreenStoreCells(ScreenCell* cells, std::string_view text, uint8_t attr);
void ScreenStoreChars(ScreenCell* cells, std::string_view text);
uint8_t ScreenAttrAt(const TextScreen& s, ScreenPosition at);

// Video BIOS answers for DetectVideo: the stand-in is a colour VGA in text mode 3.
uint8_t VideoBiosMode();
bool VideoBiosIsVga();
