// Direct drawing on the local screen: cells, attributes, block moves, and that nothing here
// moves the cursor or writes outside the 80x25 screen.
#include "door/windows.h"
#include "platform/screen.h"
#include "unit/support/door_fixture.h"
#include "unit/support/same_screen.h"
#include "unit/support/takes.h"

#include <string>

namespace {

// Direct drawing takes a place as a ScreenPosition {row, column}, a rectangle as its top-left
// and bottom-right ScreenPositions and a colour as a Colours: the column-first bytes and the
// foreground-first colours it took before no longer compile.
using Byte = uint8_t;
using Place = ScreenPosition;
static_assert(Takes<MakeAttr, Colours> && !Takes<MakeAttr, Byte, Byte>);
static_assert(Takes<FastWrite, Place, Byte, std::string_view> &&
              !Takes<FastWrite, Byte, Byte, Byte, std::string_view>);
static_assert(Takes<FastWriteText, Place, std::string_view> &&
              !Takes<FastWriteText, Byte, Byte, std::string_view>);
static_assert(Takes<CopyScreenBlock, Place, Place, Place> &&
              !Takes<CopyScreenBlock, Byte, Byte, Byte, Byte, Byte, Byte>);
static_assert(Takes<ScrollWindow, Place, Place> && !Takes<ScrollWindow, Byte, Byte, Byte, Byte>);
// Two older call shapes are ruled out here: bytes throughout, and places followed by two loose
// colour bytes, so a call converted only halfway does not pass either.
static_assert(Takes<FillWindow, Place, Place, Colours> &&
              !Takes<FillWindow, Byte, Byte, Byte, Byte, Byte, Byte> &&
              !Takes<FillWindow, Place, Place, Byte, Byte>);
static_assert(Takes<DrawFrame, Place, Place, Colours, Byte> &&
              !Takes<DrawFrame, Byte, Byte, Byte, Byte, Byte, Byte, Byte> &&
              !Takes<DrawFrame, Place, Place, Byte, Byte, Byte>);
static_assert(Takes<DrawBox, Place, Place, Colours, Byte> &&
              !Takes<DrawBox, Byte, Byte, Byte, Byte, Byte, Byte, Byte> &&
              !Takes<DrawBox, Place, Place, Byte, Byte, Byte>);

// Each drawing test calls PaintPattern first, draws, then compares the live screen with the saved
// copy. The helpers that use Old or the cursor place mean nothing until PaintPattern has run.
class WindowsTest : public DoorFixture {
  protected:
    // Every cell gets a character and an attribute that tell where it came from.
    void PaintPattern() {
        // Letters run diagonally and the attribute is the row number, so {3, 78} holds 'D' with
        // attribute 3. Two cells with the same letter in different rows still differ in attribute,
        // but a sideways shift of exactly 26 columns would go unnoticed. The pattern holds no
        // blanks and no attribute above 25, so a blank, or an attribute such as 0x4F, proves that
        // a cell was written.
        for (int r = 1; r <= ScreenRows; r++)
            for (int c = 1; c <= ScreenColumns; c++)
                ScreenPutCell(LocalScreen, {r, c}, uint8_t('A' + (r + c) % 26), uint8_t(r));
        // ExpectCursorUnmoved has this row and column written out again, so the two must change
        // together.
        ScreenMoveCursor(LocalScreen, {9, 17});
        // The copy is taken before the dirty flags are cleared, so it is a baseline for the cells
        // and not for RowDirty.
        Before = LocalScreen;
        // From here on, a dirty flag that is set comes from the call under test and not from
        // painting.
        for (bool& d : LocalScreen.RowDirty)
            d = false;
    }
    // Screen positions count from 1 and the array from 0: {25, 80} reads Cells[24][79]. Nothing
    // checks the range, so callers must stay on the screen.
    const ScreenCell& Cell(ScreenPosition at) const {
        return LocalScreen.Cells[at.Row - 1][at.Column - 1];
    }
    const ScreenCell& Old(ScreenPosition at) const {
        return Before.Cells[at.Row - 1][at.Column - 1];
    }
    void ExpectCursorUnmoved() const {
        EXPECT_EQ(LocalScreen.CursorColumn, 17);
        EXPECT_EQ(LocalScreen.CursorRow, 9);
    }
    // Both row numbers are included. A failed ASSERT leaves only this helper, at the first
    // differing cell; the test that called it goes on.
    void ExpectRowsUnchanged(int first, int last) const {
        for (int r = first; r <= last; r++)
            for (int c = 1; c <= ScreenColumns; c++) {
                ASSERT_EQ(Cell({r, c}).Char, Old({r, c}).Char) << "column " << c << " row " << r;
                ASSERT_EQ(Cell({r, c}).Attr, Old({r, c}).Attr) << "column " << c << " row " << r;
            }
    }
    TextScreen Before;
};

TEST_F(WindowsTest, DetectVideoFindsTheColourVgaScreen) {
    // All three fields start at values other than the expected ones, so a field that DetectVideo
    // left alone would fail.
    Video = VideoState{0x1234, 0x40, true};
    DetectVideo();
    EXPECT_EQ(Video.VideoSegment, 0xB800);
    EXPECT_EQ(Video.VideoOffset, 0);
    EXPECT_FALSE(Video.SnowCheck);
}

TEST_F(WindowsTest, MakeAttrPacksForegroundAndBackground) {
    struct Case {
        uint8_t Fore, Back, Attr;
    };
    // The background goes in the high four bits and the foreground in the low four: 15 on 1 gives
    // 0x1F. Background 8 reaches the top bit, as in 0x87. Colours is filled background first, the
    // reverse of the order in Case.
    for (Case c : {Case{0, 7, 0x70}, Case{15, 1, 0x1F}, Case{14, 0, 0x0E}, Case{7, 8, 0x87},
                   Case{15, 15, 0xFF}})
        EXPECT_EQ(MakeAttr({c.Back, c.Fore, 0}), c.Attr) << int(c.Fore) << "," << int(c.Back);
}

TEST_F(WindowsTest, RepeatCharCountsAboveEightyGiveOneCharacter) {
    EXPECT_EQ(RepeatChar(0, '*'), "");
    EXPECT_EQ(RepeatChar(1, '*'), "*");
    EXPECT_EQ(RepeatChar(80, '-'), std::string(80, '-'));
    // 80 is the last count that is honoured; from 81 up to the byte's limit of 255 the result is a
    // single character.
    EXPECT_EQ(RepeatChar(81, '-'), "-");
    EXPECT_EQ(RepeatChar(255, char(0xC4)), std::string(1, char(0xC4)));
}

TEST_F(WindowsTest, FastWriteGoesOnAtTheNextRowAndMarksRowsDirty) {
    PaintPattern();
    // Three cells are left in row 3, so "HEL" fills columns 78 to 80 and "LO" lands in columns 1
    // and 2 of row 4.
    FastWrite({3, 78}, 0x1E, "HELLO");
    EXPECT_EQ(Cell({3, 78}).Char, 'H');
    EXPECT_EQ(Cell({3, 80}).Char, 'L');
    EXPECT_EQ(Cell({4, 1}).Char, 'L');
    EXPECT_EQ(Cell({4, 2}).Char, 'O');
    for (int c : {78, 79, 80})
        EXPECT_EQ(Cell({3, c}).Attr, 0x1E);
    EXPECT_EQ(Cell({4, 2}).Attr, 0x1E);
    // The cells just after and just before the text must still hold the pattern.
    EXPECT_EQ(Cell({4, 3}).Char, Old({4, 3}).Char);
    EXPECT_EQ(Cell({3, 77}).Attr, Old({3, 77}).Attr);
    // RowDirty counts from 0, so indexes 2 and 3 are screen rows 3 and 4.
    EXPECT_TRUE(LocalScreen.RowDirty[2]);
    EXPECT_TRUE(LocalScreen.RowDirty[3]);
    EXPECT_FALSE(LocalScreen.RowDirty[4]);
    ExpectCursorUnmoved();

    FastWrite({1, 1}, 0x07, "");
    ExpectRowsUnchanged(1, 2);
}

TEST_F(WindowsTest, FastWriteStopsAtTheEndOfTheScreen) {
    PaintPattern();
    // Only five cells remain from column 76 of the last row; the other 295 characters must be
    // dropped, not wrapped to the top.
    FastWrite({25, 76}, 0x4F, std::string(300, '#'));
    for (int c = 76; c <= 80; c++)
        EXPECT_EQ(Cell({25, c}).Char, '#');
    ExpectRowsUnchanged(1, 24);
    // Coordinates off the screen write nothing rather than outside video memory.
    FastWrite({0, 0}, 0x4F, "xyz");
    FastWriteText({200, 200}, "xyz");
    // Row 25 is left out because it still holds the '#' characters of the first write.
    ExpectRowsUnchanged(1, 24);
    ExpectCursorUnmoved();
}

TEST_F(WindowsTest, FastWriteTextKeepsTheAttributes) {
    PaintPattern();
    FastWriteText({5, 10}, "abc");
    for (int c = 10; c <= 12; c++) {
        EXPECT_EQ(Cell({5, c}).Char, "abc"[c - 10]);
        EXPECT_EQ(Cell({5, c}).Attr, Old({5, c}).Attr);
    }
    EXPECT_TRUE(LocalScreen.RowDirty[4]);
    ExpectCursorUnmoved();
}

TEST_F(WindowsTest, CopyScreenBlockHandlesOverlapInBothDirections) {
    struct Case {
        uint8_t Left, Top, Right, Bottom, ToLeft, ToTop;
    };
    // The blocks move down and right, up and left, left within a row, and right within a row. Each
    // target overlaps its source, so copying in one fixed direction would overwrite cells before
    // they are read in some of them.
    for (Case k : {Case{1, 1, 10, 4, 3, 2}, Case{3, 2, 12, 5, 1, 1}, Case{5, 10, 80, 10, 1, 10},
                   Case{1, 10, 76, 10, 5, 10}}) {
        PaintPattern();
        CopyScreenBlock({k.Top, k.Left}, {k.Bottom, k.Right}, {k.ToTop, k.ToLeft});
        for (int r = 1; r <= ScreenRows; r++)
            for (int c = 1; c <= ScreenColumns; c++) {
                // Works back from a target cell to its source: in the first case {2, 3} comes from
                // {1, 1}. For cells outside the target this can give places off the screen, such
                // as column -1, so Old is asked for them only when inside holds.
                const int fromC = c - k.ToLeft + k.Left, fromR = r - k.ToTop + k.Top;
                const bool inside =
                    fromC >= k.Left && fromC <= k.Right && fromR >= k.Top && fromR <= k.Bottom;
                const ScreenCell& want = inside ? Old({fromR, fromC}) : Old({r, c});
                ASSERT_EQ(Cell({r, c}).Char, want.Char) << "column " << c << " row " << r;
                ASSERT_EQ(Cell({r, c}).Attr, want.Attr) << "column " << c << " row " << r;
            }
        ExpectCursorUnmoved();
    }
}

TEST_F(WindowsTest, ScrollWindowMovesRowsOneToTwentyThreeOnly) {
    PaintPattern();
    ScrollWindow({1, 1}, {23, 80});
    for (int r = 1; r <= 22; r++)
        for (int c = 1; c <= ScreenColumns; c++) {
            ASSERT_EQ(Cell({r, c}).Char, Old({r + 1, c}).Char) << "column " << c << " row " << r;
            ASSERT_EQ(Cell({r, c}).Attr, Old({r + 1, c}).Attr) << "column " << c << " row " << r;
        }
    // The freed bottom row gets blanks but keeps its own attributes; they are not taken from the
    // row above or below.
    for (int c = 1; c <= ScreenColumns; c++) {
        EXPECT_EQ(Cell({23, c}).Char, ' ');
        EXPECT_EQ(Cell({23, c}).Attr, Old({23, c}).Attr);
    }
    ExpectRowsUnchanged(24, 25);
    ExpectCursorUnmoved();
}

TEST_F(WindowsTest, ScrollWindowOfPartOfTheScreen) {
    PaintPattern();
    ScrollWindow({5, 10}, {7, 20});
    for (int c = 10; c <= 20; c++) {
        EXPECT_EQ(Cell({5, c}).Char, Old({6, c}).Char);
        EXPECT_EQ(Cell({6, c}).Char, Old({7, c}).Char);
        EXPECT_EQ(Cell({7, c}).Char, ' ');
    }
    // The columns on either side of the window, 9 and 21, must not move with it.
    EXPECT_EQ(Cell({5, 9}).Char, Old({5, 9}).Char);
    EXPECT_EQ(Cell({6, 21}).Char, Old({6, 21}).Char);
    ExpectRowsUnchanged(8, 25);
    // One row: nothing to move up, the row is just blanked.
    ScrollWindow({12, 1}, {12, 80});
    EXPECT_EQ(ScreenRowText(LocalScreen, 12), std::string(80, ' '));
    ExpectRowsUnchanged(13, 25);
}

// ScrollWindow over whole rows moves them at once; every window must end as the block copy
// and the blank row written one after the other leave it, dirty rows included.
TEST_F(WindowsTest, ScrollWindowEqualsTheCopyOfTheRowsAndTheBlankRow) {
    struct Window {
        uint8_t Left, Top, Right, Bottom;
        int VideoOffset;
    };
    // Whole-row windows are mixed with two that miss a column at one side, one with a non-zero
    // video offset and one starting at row 0, so cases that may not suit a whole-row move are
    // compared too.
    const Window windows[] = {
        {1, 1, 80, 23, 0}, {1, 1, 80, 25, 0},   {1, 24, 80, 25, 0},
        {1, 5, 80, 6, 0},  {1, 12, 80, 12, 0},  {2, 1, 80, 23, 0},
        {1, 1, 79, 23, 0}, {1, 1, 80, 23, 160}, {1, 0, 80, 3, 0},
    };
    for (const Window& w : windows) {
        SCOPED_TRACE(testing::Message() << int(w.Left) << "," << int(w.Top) << "," << int(w.Right)
                                        << "," << int(w.Bottom) << " offset " << w.VideoOffset);
        Video.VideoOffset = w.VideoOffset;
        PaintPattern();
        // Builds the expected screen in two steps. For the one-row window 12 to 12 the source
        // starts at row 13, below its own bottom, so the range is empty.
        CopyScreenBlock({uint8_t(w.Top + 1), w.Left}, {w.Bottom, w.Right}, {w.Top, w.Left});
        const int width = w.Right - w.Left + 1;
        // A width above 80 would give one blank, the same rule RepeatChar follows; no window in
        // the table is that wide.
        FastWriteText({w.Bottom, w.Left}, std::string(width > 80 ? 1 : width, ' '));
        const TextScreen want = LocalScreen;
        // Repainting restores the cells and clears the dirty flags, so both ways start from the
        // same screen.
        PaintPattern();
        ScrollWindow({w.Top, w.Left}, {w.Bottom, w.Right});
        ExpectSameScreen(LocalScreen, want);
    }
    Video.VideoOffset = 0;
}

TEST_F(WindowsTest, FillWindowClipsAtColumnEightyAndSkipsAnEmptyRange) {
    PaintPattern();
    FillWindow({5, 70}, {6, 90}, {4, 15, 0});
    for (int r : {5, 6})
        for (int c = 70; c <= 80; c++) {
            EXPECT_EQ(Cell({r, c}).Char, ' ');
            EXPECT_EQ(Cell({r, c}).Attr, 0x4F);
        }
    EXPECT_EQ(Cell({5, 69}).Char, Old({5, 69}).Char);
    ExpectRowsUnchanged(7, 25);
    // The bottom row lies above the top row, so nothing may be drawn.
    FillWindow({10, 1}, {9, 80}, {7, 0, 0});
    ExpectRowsUnchanged(7, 25);
    ExpectCursorUnmoved();
}

TEST_F(WindowsTest, DrawBoxOfTheStatusRowsGivesGreyBlanks) {
    PaintPattern();
    DrawBox({24, 1}, {25, 80}, {7, 0, 0}, 0);
    for (int r : {24, 25})
        for (int c = 1; c <= ScreenColumns; c++) {
            ASSERT_EQ(Cell({r, c}).Char, ' ');
            ASSERT_EQ(Cell({r, c}).Attr, 0x70);
        }
    ExpectRowsUnchanged(1, 23);
    ExpectCursorUnmoved();
}

TEST_F(WindowsTest, DrawBoxFillsTheWholeRectangleAndNothingElse) {
    PaintPattern();
    DrawBox({5, 10}, {8, 20}, {1, 15, 0}, 0);
    for (int r = 1; r <= ScreenRows; r++)
        for (int c = 1; c <= ScreenColumns; c++) {
            // The edges count as inside: 11 columns by 4 rows turn into blanks with 0x1F, and
            // every other cell keeps its pattern.
            const bool inside = c >= 10 && c <= 20 && r >= 5 && r <= 8;
            ASSERT_EQ(Cell({r, c}).Char, inside ? ' ' : Old({r, c}).Char) << c << "," << r;
            ASSERT_EQ(Cell({r, c}).Attr, inside ? 0x1F : Old({r, c}).Attr) << c << "," << r;
        }
    ExpectCursorUnmoved();
}

TEST_F(WindowsTest, DrawFrameLeavesTheInside) {
    PaintPattern();
    DrawFrame({5, 10}, {8, 20}, {3, 0, 0}, 0);
    // One cell on each of the four sides is sampled, by attribute only; {6, 15} stands for the
    // interior and {5, 21} for the column just past the right edge.
    EXPECT_EQ(Cell({6, 10}).Attr, 0x30);
    EXPECT_EQ(Cell({7, 20}).Attr, 0x30);
    EXPECT_EQ(Cell({5, 15}).Attr, 0x30);
    EXPECT_EQ(Cell({8, 15}).Attr, 0x30);
    EXPECT_EQ(Cell({6, 15}).Char, Old({6, 15}).Char);
    EXPECT_EQ(Cell({6, 15}).Attr, Old({6, 15}).Attr);
    EXPECT_EQ(Cell({5, 21}).Attr, Old({5, 21}).Attr);
}

} // namespace
