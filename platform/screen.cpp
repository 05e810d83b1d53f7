// Placeholder until the text screen lands: cells and cursor without an ANSI driver.
#include "platform/screen.h"
TextScreen LocalScreen;
void ScreenReset(TextScreen& s) { s = TextScreen(); }
void ScreenWrite(TextScreen& s, std::string_view bytes) {
    for (unsigned char c : bytes) {
        if (c == 13) { s.CursorColumn = 1; continue; }
        if (c == 10) { if (s.CursorRow < ScreenRows) s.CursorRow++; continue; }
        ScreenPutCell(s, s.CursorColumn, s.CursorRow, c, s.TextAttr);
        if (s.CursorColumn < ScreenColumns) s.CursorColumn++;
    }
}
void ScreenClear(TextScreen& s) {
    for (int r = 1; r <= ScreenRows; r++)
        for (int c = 1; c <= ScreenColumns; c++) ScreenPutCell(s, c, r, ' ', s.TextAttr);
    s.CursorColumn = s.CursorRow = 1;
}
void ScreenClearToEol(TextScreen& s) {
    for (int c = s.CursorColumn; c <= ScreenColumns; c++) ScreenPutCell(s, c, s.CursorRow, ' ', s.TextAttr);
}
void ScreenMoveCursor(TextScreen& s, int column, int row) { s.CursorColumn = column; s.CursorRow = row; }
void ScreenPutCell(TextScreen& s, int column, int row, uint8_t ch, uint8_t attr) {
    s.Cells[row - 1][column - 1] = {ch, attr};
    s.RowDirty[row - 1] = true;
}
void ScreenPutChar(TextScreen& s, int column, int row, uint8_t ch) {
    s.Cells[row - 1][column - 1].Char = ch;
    s.RowDirty[row - 1] = true;
}
std::string ScreenRowText(const TextScreen& s, int row) {
    std::string t;
    for (int c = 0; c < ScreenColumns; c++) t += char(s.Cells[row - 1][c].Char);
    return t;
}
uint8_t ScreenAttrAt(const TextScreen& s, int column, int row) { return s.Cells[row - 1][column - 1].Attr; }
std::string CodePage437ToUtf8(uint8_t ch) { return std::string(1, char(ch)); }
int Utf8ToCodePage437(uint32_t codePoint) { return codePoint < 128 ? int(codePoint) : -1; }
uint8_t VideoBiosMode() { return 3; }
bool VideoBiosIsVga() { return true; }
