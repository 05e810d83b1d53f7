// The framed brick wall shared by the logo, the ANSI main menu, the setup form and the closing
// panel.
#include "frame/brickwall.h"

namespace {

// Code page 437 line-drawing characters used by the frame.
constexpr uint8_t DoubleTopLeft = 0xC9, DoubleTopRight = 0xBB, DoubleBottomLeft = 0xC8,
                  DoubleBottomRight = 0xBC, DoubleHorizontal = 0xCD, DoubleVertical = 0xBA;
constexpr uint8_t TopLeft = 0xDA, TopRight = 0xBF, BottomLeft = 0xC0, BottomRight = 0xD9,
                  Horizontal = 0xC4, Vertical = 0xB3, TeeDown = 0xC2, TeeUp = 0xC1, TeeRight = 0xC3,
                  TeeLeft = 0xB4;

void Put(BrickRow& row, int column, uint8_t ch, uint8_t colour) {
    row.Cells[column - 1].Char = ch;
    row.Cells[column - 1].Colour = colour;
}

// A horizontal box edge from column `left` to `right`, corners included. A blank in front of a
// piece takes the colour of the piece before it, so each piece and its trailing blank share one
// colour.
void Edge(BrickRow& row, int left, int right, uint8_t first, uint8_t fill, uint8_t last,
          uint8_t colour) {
    Put(row, left, first, colour);
    for (int c = left + 1; c < right; ++c)
        Put(row, c, fill, colour);
    Put(row, right, last, colour);
    if (right < BrickFrameWidth) Put(row, right + 1, ' ', colour);
}

// The sides of the boxes that enclose this row, from the outermost to `depth` boxes in
// (1 outer, 2 middle, 3 inner), each followed by its blank.
void Sides(BrickRow& row, int depth) {
    static constexpr uint8_t kChar[3] = {DoubleVertical, Vertical, Vertical};
    static constexpr uint8_t kColour[3] = {BrickOuterColour, BrickMiddleColour, BrickInnerColour};
    for (int c = 1; c <= 6; ++c)
        Put(row, c, ' ', BrickOuterColour);
    for (int i = 0; i < depth; ++i) {
        int left = 7 + 2 * i, right = BrickFrameWidth - 2 * i;
        Put(row, left, kChar[i], kColour[i]);
        Put(row, left + 1, ' ', kColour[i]);
        Put(row, right, kChar[i], kColour[i]);
        if (right < BrickFrameWidth) Put(row, right + 1, ' ', kColour[i]);
    }
}

// The 55 wall characters of a row made of a first character, 53 characters alternating between
// a and b, and a last character.
void WallRow(BrickRow& row, uint8_t first, uint8_t a, uint8_t b, uint8_t last) {
    Put(row, BrickWallLeft, first, BrickWallColour);
    for (int i = 0; i < 53; ++i)
        Put(row, BrickWallLeft + 1 + i, i % 2 == 0 ? a : b, BrickWallColour);
    Put(row, BrickWallRight, last, BrickWallColour);
    Put(row, BrickWallRight + 1, ' ', BrickWallColour);
}

} // namespace

int BrickFrameRowCount(const BrickFrameLayout& layout) {
    return layout.Courses + 8;
}
int BrickFrameLastRow(const BrickFrameLayout& layout) {
    return layout.TopRow + BrickFrameRowCount(layout) - 1;
}
int BrickFirstCourseRow(const BrickFrameLayout& layout) {
    return layout.TopRow + 4;
}

std::string BrickCourse(int screenRow, BrickPhase phase) {
    bool downFirst = (screenRow % 2 != 0) == (phase == BrickPhase::OddRowsDownFirst);
    std::string s(1, static_cast<char>(TeeRight));
    for (int i = 0; i < 53; ++i)
        s += static_cast<char>((i % 2 == 0) == downFirst ? TeeDown : TeeUp);
    s += static_cast<char>(TeeLeft);
    return s;
}

BrickRow BrickFrameRow(const BrickFrameLayout& layout, int screenRow) {
    BrickRow row;
    int k = screenRow - layout.TopRow;         // 0 = outer top
    int last = BrickFrameRowCount(layout) - 1; // outer bottom
    if (k < 0 || k > last) return row;

    if (k == 0 || k == last) {
        Sides(row, 0);
        bool top = k == 0;
        Edge(row, 7, BrickFrameWidth, top ? DoubleTopLeft : DoubleBottomLeft, DoubleHorizontal,
             top ? DoubleTopRight : DoubleBottomRight, BrickOuterColour);
    } else if (k == 1 || k == last - 1) {
        Sides(row, 1);
        bool top = k == 1;
        Edge(row, 9, BrickFrameWidth - 2, top ? TopLeft : BottomLeft, Horizontal,
             top ? TopRight : BottomRight, BrickMiddleColour);
    } else if (k == 2 || k == last - 2) {
        Sides(row, 2);
        bool top = k == 2;
        Edge(row, 11, BrickFrameWidth - 4, top ? TopLeft : BottomLeft, Horizontal,
             top ? TopRight : BottomRight, BrickInnerColour);
    } else {
        Sides(row, 3);
        if (k == 3) {
            WallRow(row, TopLeft, Horizontal, TeeDown, TopRight);
        } else if (k == last - 3) {
            if (layout.Bottom == BrickBottom::TeeFirst)
                WallRow(row, BottomLeft, TeeUp, Horizontal, BottomRight);
            else
                WallRow(row, BottomLeft, Horizontal, TeeUp, BottomRight);
        } else {
            BrickOverlay(row, BrickWallLeft, BrickCourse(screenRow, layout.Phase), BrickWallColour);
            Put(row, BrickWallRight + 1, ' ', BrickWallColour);
        }
    }
    return row;
}

void BrickOverlay(BrickRow& row, int column, std::string_view chars, uint8_t colour,
                  uint8_t background) {
    for (std::size_t i = 0; i < chars.size(); ++i) {
        int c = column + static_cast<int>(i);
        if (c < 1 || c > BrickFrameWidth) continue;
        row.Cells[c - 1].Char = static_cast<uint8_t>(chars[i]);
        row.Cells[c - 1].Colour = colour;
        row.Cells[c - 1].Background = background;
    }
}

void BrickSetWords(BrickRow& row, std::string_view words, uint8_t colour) {
    constexpr int Bricks = BrickWallRight - BrickWallLeft - 1;
    const int start = BrickWallLeft + 1 + (Bricks - static_cast<int>(words.size())) / 2;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == ' ') continue;
        BrickOverlay(row, start + static_cast<int>(i), words.substr(i, 1), colour);
    }
}

std::vector<BrickRun> BrickRuns(const BrickRow& row) {
    std::vector<BrickRun> runs;
    for (const BrickCell& cell : row.Cells) {
        if (runs.empty() || runs.back().Colour != cell.Colour ||
            runs.back().Background != cell.Background)
            runs.push_back({cell.Colour, cell.Background, {}});
        runs.back().Text += static_cast<char>(cell.Char);
    }
    return runs;
}

std::string BrickRowText(const BrickRow& row) {
    std::string s;
    for (const BrickCell& cell : row.Cells)
        s += static_cast<char>(cell.Char);
    return s;
}
