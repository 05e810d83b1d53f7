// Direct drawing on the sysop's text screen. LocalScreen.Cells is the video memory: 2000 cells
// of a character and an attribute, row after row, so a run of text that passes column 80 goes
// on at column 1 of the next row. Nothing here moves the cursor or reaches the caller.
//
// Contents: video detection, attributes and repeated characters, cell access, writes, block
// copy and scroll, fill, frame and box.
#include "door/windows.h"

#include "platform/screen.h"

#include <algorithm>
#include <cstring>
#include <vector>

VideoState Video;

namespace {

constexpr int ScreenCellCount = ScreenColumns * ScreenRows;

// The cell at (column, row) as an index into video memory, counted from the start of the
// screen the way the PC addresses it: VideoOffset + (row-1)*160 + (column-1)*2 bytes. The
// index may fall outside the screen; the accessors below then do nothing.
int CellIndex(int column, int row) {
    return Video.VideoOffset / 2 + (row - 1) * ScreenColumns + (column - 1);
}

bool OnScreen(int index) {
    return index >= 0 && index < ScreenCellCount;
}

ScreenCell& CellAt(int index) {
    return LocalScreen.Cells[index / ScreenColumns][index % ScreenColumns];
}

// Stores a whole cell (or only its character) and marks the row for the presentation. Writes
// that would land outside the 80x25 screen are dropped, so a text running past row 25 stops
// at the last cell instead of writing beyond video memory.
void StoreCell(int index, uint8_t ch, uint8_t attr) {
    if (!OnScreen(index)) return;
    CellAt(index) = ScreenCell{ch, attr};
    LocalScreen.RowDirty[index / ScreenColumns] = true;
}

void StoreChar(int index, uint8_t ch) {
    if (!OnScreen(index)) return;
    CellAt(index).Char = ch;
    LocalScreen.RowDirty[index / ScreenColumns] = true;
}

// A cell outside the screen reads as a blank in light grey on black.
ScreenCell LoadCell(int index) {
    return OnScreen(index) ? CellAt(index) : ScreenCell{};
}

// The characters of a frame style: corners, horizontal run and vertical sides. The door draws
// only style 0, all blanks; any other style number is drawn as style 0.
struct FrameChars {
    uint8_t TopLeft, TopRight, BottomLeft, BottomRight, Horizontal, Vertical;
};
constexpr FrameChars BlankFrame{' ', ' ', ' ', ' ', ' ', ' '};

const FrameChars& FrameStyle(uint8_t /*style*/) {
    return BlankFrame;
}

// A rectangle's sides as the bytes video memory is addressed by: left and right are columns,
// top and bottom rows.
struct Sides {
    uint8_t Left, Top, Right, Bottom;
};

Sides SidesOf(ScreenPosition topLeft, ScreenPosition bottomRight) {
    return {uint8_t(topLeft.Column), uint8_t(topLeft.Row), uint8_t(bottomRight.Column),
            uint8_t(bottomRight.Row)};
}

// A count that may come out below zero for a rectangle given the wrong way round.
uint8_t RunLength(int count) {
    return uint8_t(std::clamp(count, 0, 255));
}

} // namespace

// Monochrome text mode 7 lives at B000h, everything else at B800h. Both segments name the same
// LocalScreen here. SnowCheck is kept as the PC would set it (only a CGA needs retrace waiting),
// but the stand-in screen has no display retrace to wait for, so no access ever waits on it.
void DetectVideo() {
    if (VideoBiosMode() == 7) {
        Video.VideoSegment = 0xB000;
        Video.SnowCheck = false;
    } else {
        Video.VideoSegment = 0xB800;
        Video.SnowCheck = !VideoBiosIsVga();
    }
    Video.VideoOffset = 0;
}

// Foreground in bits 0-3, background above it; a background of 8-15 sets the blink bit.
uint8_t MakeAttr(Colours colours) {
    return uint8_t(colours.Foreground | (colours.Background << 4) |
                   (colours.Blink == 1 ? 0x80 : 0));
}

std::string RepeatChar(uint8_t count, uint8_t ch) {
    return std::string(count > 80 ? 1 : count, char(ch));
}

void FastWrite(ScreenPosition at, uint8_t attribute, std::string_view text) {
    int index = CellIndex(uint8_t(at.Column), uint8_t(at.Row));
    for (unsigned char c : text)
        StoreCell(index++, c, attribute);
}

void FastWriteText(ScreenPosition at, std::string_view text) {
    int index = CellIndex(uint8_t(at.Column), uint8_t(at.Row));
    const int end = index + int(text.size()); // one past the last cell
    if (!text.empty() && OnScreen(index) && OnScreen(end - 1)) {
        // All on the screen (a scrolled window's blank row, once per line of a display): the
        // cells are consecutive, and the rows are marked once.
        ScreenStoreChars(&CellAt(index), text);
        for (int r = index / ScreenColumns; r <= (end - 1) / ScreenColumns; r++)
            LocalScreen.RowDirty[r] = true;
        return;
    }
    for (unsigned char c : text)
        StoreChar(index++, c);
}

// The whole block is read into a buffer before any of it is written, so source and target may
// overlap in any direction.
void CopyScreenBlock(ScreenPosition topLeft, ScreenPosition bottomRight, ScreenPosition toTopLeft) {
    const Sides sides = SidesOf(topLeft, bottomRight);
    const uint8_t left = sides.Left, top = sides.Top, right = sides.Right, bottom = sides.Bottom;
    const uint8_t toLeft = uint8_t(toTopLeft.Column), toTop = uint8_t(toTopLeft.Row);
    if (right < left || bottom < top) return;
    const int width = right - left + 1;
    const int height = bottom - top + 1;
    // The block's cells are consecutive in video memory row by row, so each row moves as one
    // piece; cells that fall outside the screen read as blanks and are not written.
    static ScreenCell buffer[ScreenCellCount];
    if (width * height > ScreenCellCount) return;
    // Whole rows on the screen both ways (the status bar's scrolling, once per line of a
    // display) are one contiguous piece: moved at once, overlap and all.
    const int source = CellIndex(left, top), target = CellIndex(toLeft, toTop);
    if (width == ScreenColumns && OnScreen(source) && OnScreen(source + width * height - 1) &&
        OnScreen(target) && OnScreen(target + width * height - 1)) {
        const int cells = width * height;
        std::memmove(&CellAt(target), &CellAt(source), sizeof(ScreenCell) * size_t(cells));
        for (int r = target / ScreenColumns; r <= (target + cells - 1) / ScreenColumns; r++)
            LocalScreen.RowDirty[r] = true;
        return;
    }
    ScreenCell* next = buffer;
    for (int row = top; row <= bottom; row++) {
        const int from = CellIndex(left, row);
        if (OnScreen(from) && OnScreen(from + width - 1)) {
            std::memcpy(next, &CellAt(from), sizeof(ScreenCell) * size_t(width));
            next += width;
        } else {
            for (int i = 0; i < width; i++)
                *next++ = LoadCell(from + i);
        }
    }
    const ScreenCell* cell = buffer;
    for (int row = top; row <= bottom; row++, cell += width) {
        const int to = CellIndex(toLeft, toTop + (row - top));
        if (OnScreen(to) && OnScreen(to + width - 1)) {
            std::memcpy(&CellAt(to), cell, sizeof(ScreenCell) * size_t(width));
            for (int r = to / ScreenColumns; r <= (to + width - 1) / ScreenColumns; r++)
                LocalScreen.RowDirty[r] = true;
        } else {
            for (int i = 0; i < width; i++)
                StoreCell(to + i, cell[i].Char, cell[i].Attr);
        }
    }
}

// Rows top+1..bottom move up one row; the bottom row's characters become blanks and keep their
// attributes.
void ScrollWindow(ScreenPosition topLeft, ScreenPosition bottomRight) {
    const Sides sides = SidesOf(topLeft, bottomRight);
    const uint8_t left = sides.Left, top = sides.Top, right = sides.Right, bottom = sides.Bottom;
    // The blanks RepeatChar would give, without building them once per line of a display.
    static constexpr char Blanks[81] = "                                        "
                                       "                                        ";
    if (left == 1 && right == ScreenColumns && top >= 1 && top < bottom && bottom <= ScreenRows &&
        Video.VideoOffset == 0) {
        // Whole rows of the screen (the status bar's scrolling, once per line of a display):
        // the rows below the top move up as one piece and the bottom row's characters become
        // blanks, every row of the window marked, as the copy and the blank row below would.
        std::memmove(&LocalScreen.Cells[top - 1], &LocalScreen.Cells[top],
                     sizeof(LocalScreen.Cells[0]) * size_t(bottom - top));
        ScreenStoreChars(LocalScreen.Cells[bottom - 1], std::string_view(Blanks, ScreenColumns));
        std::fill(LocalScreen.RowDirty + (top - 1), LocalScreen.RowDirty + bottom, true);
        return;
    }
    CopyScreenBlock({uint8_t(top + 1), left}, {bottom, right}, {top, left});
    const uint8_t count = RunLength(right - left + 1);
    FastWriteText({bottom, left}, std::string_view(Blanks, count > 80 ? 1 : count));
}

void FillWindow(ScreenPosition topLeft, ScreenPosition bottomRight, Colours colours) {
    const Sides sides = SidesOf(topLeft, bottomRight);
    const uint8_t attribute = MakeAttr(colours);
    const std::string blanks =
        RepeatChar(RunLength(std::min<int>(sides.Right, ScreenColumns) - sides.Left + 1), ' ');
    for (int row = sides.Top; row <= sides.Bottom; row++)
        FastWrite({row, sides.Left}, attribute, blanks);
}

void DrawFrame(ScreenPosition topLeft, ScreenPosition bottomRight, Colours colours, uint8_t style) {
    const Sides sides = SidesOf(topLeft, bottomRight);
    const uint8_t left = sides.Left, top = sides.Top, right = sides.Right, bottom = sides.Bottom;
    const uint8_t attribute = MakeAttr(colours);
    const FrameChars& frame = FrameStyle(style);
    const std::string run = RepeatChar(RunLength(right - left - 1), frame.Horizontal);
    auto put = [&](int column, int row, uint8_t ch) {
        StoreCell(CellIndex(column, row), ch, attribute);
    };

    put(left, top, frame.TopLeft);
    FastWrite({top, uint8_t(left + 1)}, attribute, run);
    put(right, top, frame.TopRight);
    for (int row = top + 1; row <= bottom - 1; row++) {
        put(left, row, frame.Vertical);
        put(right, row, frame.Vertical);
    }
    put(left, bottom, frame.BottomLeft);
    FastWrite({bottom, uint8_t(left + 1)}, attribute, run);
    put(right, bottom, frame.BottomRight);
}

void DrawBox(ScreenPosition topLeft, ScreenPosition bottomRight, Colours colours, uint8_t style) {
    const Sides sides = SidesOf(topLeft, bottomRight);
    DrawFrame(topLeft, bottomRight, colours, style);
    FillWindow({uint8_t(sides.Top + 1), uint8_t(sides.Left + 1)},
               {uint8_t(sides.Bottom - 1), uint8_t(sides.Right - 1)}, colours);
}
