#pragma once
// The sysop's PC text screen: 80x25 cells of a code-page-437 character and a PC attribute,
// a cursor, and the console ANSI driver through which the local output stream reaches it.
// Direct video writes go into Cells; the local output stream goes through ScreenWrite.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr int ScreenColumns = 80;
constexpr int ScreenRows = 25;

struct ScreenCell {
    uint8_t Char = ' ';
    uint8_t Attr = 0x07;
};

// Console ANSI driver state; a sequence split across two writes resumes where it stopped.
// States: 0 text, 1 after ESC, 2 inside ESC [ ..., 3 swallowing the rest of a CSI sequence whose
// parameters outgrew AnsiParamLimit (set and cleared by ScreenWrite).
constexpr std::size_t AnsiParamLimit = 32;
struct AnsiParser {
    int State = 0;       // see above; set and cleared by ScreenWrite
    std::string Params;  // parameter bytes of the CSI sequence being read, at most AnsiParamLimit
};

struct TextScreen {
    ScreenCell Cells[ScreenRows][ScreenColumns];  // [row-1][column-1]; written by everything
    int CursorColumn = 1;    // 1..80, moved by the ANSI driver and MoveCursor
    int CursorRow = 1;       // 1..25
    uint8_t TextAttr = 0x07; // the console driver's colour: written characters, ESC[2J, ESC[K
    uint8_t ClearAttr = 0x07; // the program's own clearing colour (ScreenClear, ScreenClearToEol);
                              // set by the program, never by the console driver
    int SavedColumn = 1;     // ESC[s / ESC[u
    int SavedRow = 1;
    AnsiParser Parser;
    bool DecodeUtf8 = false; // read UTF-8 input into CP437 (a test reading a terminal's view)
    uint32_t Utf8Code = 0;   // UTF-8 decoding state when DecodeUtf8
    int Utf8Left = 0;
    int Bells = 0;           // BEL characters received
    bool WrapPending = false; // column 80 was written; the next printable character goes to
                              // column 1 of the next row (set by ScreenWrite, cleared by any
                              // cursor movement)
    bool RowDirty[ScreenRows] = {}; // set by every change, cleared by the presentation
};

// The local screen the sysop sees. Tests read it directly.
extern TextScreen LocalScreen;

void ScreenReset(TextScreen& s);                          // blank, grey on black, cursor home
void ScreenWrite(TextScreen& s, std::string_view bytes);  // through the console ANSI driver
// The next printable bytes are plain text: each takes the next cell of the cursor's row.
bool ScreenTakesPlainText(const TextScreen& s);
void ScreenClear(TextScreen& s);                          // all cells blank in ClearAttr, home
void ScreenClearToEol(TextScreen& s);                     // from the cursor, in ClearAttr
void ScreenMoveCursor(TextScreen& s, int column, int row);
void ScreenPutCell(TextScreen& s, int column, int row, uint8_t ch, uint8_t attr);
void ScreenPutChar(TextScreen& s, int column, int row, uint8_t ch); // keeps the attribute
std::string ScreenRowText(const TextScreen& s, int row);   // the 80 CP437 characters of a row
uint8_t ScreenAttrAt(const TextScreen& s, int column, int row);
std::string CodePage437ToUtf8(uint8_t ch);
int Utf8ToCodePage437(uint32_t codePoint);                 // -1 when there is none
// Appends the UTF-8 form of a CP437 character (0x01-0x1F and 0x7F as their glyphs, 0 as a blank).
void AppendCodePage437Utf8(std::string& out, uint8_t ch);
// The Unicode code point of a CP437 character (0 maps to U+0020 for display).
uint32_t CodePage437ToUnicode(uint8_t ch);

// Video BIOS answers for DetectVideo: the stand-in is a colour VGA in text mode 3.
uint8_t VideoBiosMode();
bool VideoBiosIsVga();
