// The console ANSI driver on any bytes. The first two bytes choose the mode: bit 0 of the first
// turns UTF-8 decoding on, and both together give a split position. The rest goes to one screen
// in one write and to a second screen in two writes split there; the driver is resumable, so
// both screens must end up the same. Cursor, saved cursor and parser state stay in range.
#include "fuzz/fuzz_support.h"
#include "platform/screen.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

TextScreen Whole;
TextScreen Split;

void CheckInvariants(const TextScreen& s) {
    Check(s.CursorColumn >= 1 && s.CursorColumn <= ScreenColumns);
    Check(s.CursorRow >= 1 && s.CursorRow <= ScreenRows);
    Check(s.SavedColumn >= 1 && s.SavedColumn <= ScreenColumns);
    Check(s.SavedRow >= 1 && s.SavedRow <= ScreenRows);
    Check(s.Parser.State >= 0 && s.Parser.State <= 3);
    Check(s.Parser.Params.size() <= AnsiParamLimit);
    Check(s.Utf8.Left <= 3);
    // A pending wrap only ever waits on the last column.
    Check(!s.WrapPending || s.CursorColumn == ScreenColumns);
}

bool SameScreen(const TextScreen& a, const TextScreen& b) {
    for (int r = 0; r < ScreenRows; r++)
        for (int c = 0; c < ScreenColumns; c++)
            if (a.Cells[r][c].Char != b.Cells[r][c].Char ||
                a.Cells[r][c].Attr != b.Cells[r][c].Attr)
                return false;
    return a.CursorColumn == b.CursorColumn && a.CursorRow == b.CursorRow &&
           a.TextAttr == b.TextAttr && a.SavedColumn == b.SavedColumn && a.SavedRow == b.SavedRow &&
           a.Parser.State == b.Parser.State && a.Parser.Params == b.Parser.Params &&
           a.Utf8.Left == b.Utf8.Left && a.Utf8.Code == b.Utf8.Code && a.Bells == b.Bells &&
           a.WrapPending == b.WrapPending &&
           std::memcmp(a.RowDirty, b.RowDirty, sizeof a.RowDirty) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const bool utf8 = (data[0] & 1) != 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::size_t cut =
        bytes.empty() ? 0 : (std::size_t(data[0] >> 1) << 8 | data[1]) % (bytes.size() + 1);

    ScreenReset(Whole);
    ScreenReset(Split);
    Whole.DecodeUtf8 = Split.DecodeUtf8 = utf8;

    ScreenWrite(Whole, bytes);
    CheckInvariants(Whole);

    ScreenWrite(Split, bytes.substr(0, cut));
    CheckInvariants(Split);
    ScreenWrite(Split, bytes.substr(cut));
    CheckInvariants(Split);

    Check(SameScreen(Whole, Split));
    return 0;
}
