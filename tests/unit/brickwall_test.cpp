// The framed brick wall: exact rows of the frame and the colour runs the writers receive.
#include "frame/brickwall.h"

#include <gtest/gtest.h>

namespace {

// Joins n copies of piece, and gives an empty string when n is zero or negative. A two-byte piece
// counts double in the width, so 26 pairs make 52 characters.
std::string Times(int n, std::string_view piece) {
    std::string s;
    for (int i = 0; i < n; ++i)
        s += piece;
    return s;
}

// The left and right sides of the three boxes around a wall row.
const std::string kLeft = std::string(6, ' ') + "\xBA \xB3 \xB3 ";
// Six characters close a wall row. With the 12 of kLeft and a brick part of 1 + 52 + 2 = 55, the
// row comes to the full 73.
const std::string kRight = " \xB3 \xB3 \xBA";

// The first number is the frame's top row and the second the count of courses. The wall's top edge
// lies three rows below the top, so nine courses fill rows 7 to 15, the bottom edge is row 16 and
// the frame ends on row 19.
const BrickFrameLayout kLogo{3, 9, BrickBottom::TeeFirst};
const BrickFrameLayout kMenu{3, 10, BrickBottom::DashFirst};

// Odd and even courses swap their joints, so rows 7, 8 and 15 cover both patterns and the last
// course. Row 20 lies past the frame and must still come back as 73 blanks.
TEST(BrickWall, RowsOfTheLogoFrame) {
    struct Case {
        int row;
        std::string text;
    } cases[] = {
        {3, std::string(6, ' ') + "\xC9" + Times(65, "\xCD") + "\xBB"},
        {4, std::string(6, ' ') + "\xBA \xDA" + Times(61, "\xC4") + "\xBF \xBA"},
        {5, std::string(6, ' ') + "\xBA \xB3 \xDA" + Times(57, "\xC4") + "\xBF \xB3 \xBA"},
        {6, kLeft + "\xDA" + Times(26, "\xC4\xC2") + "\xC4\xBF" + kRight},
        {7, kLeft + "\xC3" + Times(26, "\xC2\xC1") + "\xC2\xB4" + kRight},
        {8, kLeft + "\xC3" + Times(26, "\xC1\xC2") + "\xC1\xB4" + kRight},
        {15, kLeft + "\xC3" + Times(26, "\xC2\xC1") + "\xC2\xB4" + kRight},
        {16, kLeft + "\xC0" + Times(26, "\xC1\xC4") + "\xC1\xD9" + kRight},
        {17, std::string(6, ' ') + "\xBA \xB3 \xC0" + Times(57, "\xC4") + "\xD9 \xB3 \xBA"},
        {18, std::string(6, ' ') + "\xBA \xC0" + Times(61, "\xC4") + "\xD9 \xBA"},
        {19, std::string(6, ' ') + "\xC8" + Times(65, "\xCD") + "\xBC"},
        {20, std::string(73, ' ')},
    };
    for (const Case& c : cases) {
        std::string got = BrickRowText(BrickFrameRow(kLogo, c.row));
        ASSERT_EQ(got.size(), 73u) << "row " << c.row;
        EXPECT_EQ(got, c.text) << "row " << c.row;
    }
    EXPECT_EQ(BrickFrameLastRow(kLogo), 19);
}

// The bottom edge has to fit the last course. Ten courses end on even row 16, whose joints going
// down sit at every second place, so the edge starts with a dash. Eleven end on odd row 17, which
// needs the tee first.
TEST(BrickWall, MenuFrameHasTenCoursesAndTheOtherBottom) {
    EXPECT_EQ(BrickRowText(BrickFrameRow(kMenu, 16)),
              kLeft + "\xC3" + Times(26, "\xC1\xC2") + "\xC1\xB4" + kRight);
    EXPECT_EQ(BrickRowText(BrickFrameRow(kMenu, 17)),
              kLeft + "\xC0" + Times(26, "\xC4\xC1") + "\xC4\xD9" + kRight);
    EXPECT_EQ(BrickFrameLastRow(kMenu), 20);
    // The setup form: eleven courses, its bottom edge on row 18.
    BrickFrameLayout setup{3, 11, BrickBottom::TeeFirst};
    EXPECT_EQ(BrickRowText(BrickFrameRow(setup, 17)),
              kLeft + "\xC3" + Times(26, "\xC2\xC1") + "\xC2\xB4" + kRight);
    EXPECT_EQ(BrickRowText(BrickFrameRow(setup, 18)),
              kLeft + "\xC0" + Times(26, "\xC1\xC4") + "\xC1\xD9" + kRight);
    EXPECT_EQ(BrickFrameLastRow(setup), 21);
}

TEST(BrickWall, ColoursPerPieceWithTheBlankAfterEachPiece) {
    std::vector<BrickRun> runs = BrickRuns(BrickFrameRow(kLogo, 7));
    // A fatal check, because the loop below indexes seven runs without looking at the size.
    ASSERT_EQ(runs.size(), 7u);
    uint8_t colours[] = {12, 10, 9, 6, 9, 10, 12};
    std::string texts[] = {std::string(6, ' ') + "\xBA ",
                           "\xB3 ",
                           "\xB3 ",
                           BrickCourse(7) + " ",
                           "\xB3 ",
                           "\xB3 ",
                           "\xBA"};
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(runs[i].Colour, colours[i]) << i;
        EXPECT_EQ(runs[i].Text, texts[i]) << i;
    }
    // The 55 characters of the course plus the blank that takes its colour.
    EXPECT_EQ(runs[3].Text.size(), 56u);
}

TEST(BrickWall, OverlaySplitsRunsAndStaysInsideTheRow) {
    BrickRow row = BrickFrameRow(kMenu, 8);
    // Columns count from 1 and Cells from 0, so column 17 is Cells[16].
    BrickOverlay(row, 17, "\xD6\xC4", 11);
    BrickOverlay(row, 72, "XYZ", 14, 1); // the last cell is dropped
    EXPECT_EQ(row.Cells[15].Char, 0xC1); // column 16 keeps its brick
    EXPECT_EQ(row.Cells[16].Char, 0xD6);
    EXPECT_EQ(row.Cells[16].Colour, 11);
    EXPECT_EQ(row.Cells[17].Colour, 11);
    EXPECT_EQ(row.Cells[18].Colour, 6);
    EXPECT_EQ(row.Cells[72].Char, 'Y');
    EXPECT_EQ(row.Cells[72].Background, 1);

    std::vector<BrickRun> runs = BrickRuns(row);
    std::string joined;
    for (const BrickRun& r : runs)
        joined += r.Text;
    EXPECT_EQ(joined, BrickRowText(row));
    // Guards the fixed indexes below: three frame runs come first, then the bricks left of the
    // overlay as run 3 and the overlay itself as run 4.
    ASSERT_GE(runs.size(), 6u);
    EXPECT_EQ(runs[3].Colour, 6);
    EXPECT_EQ(runs[3].Text, "\xC3\xC1\xC2\xC1"); // columns 13-16
    EXPECT_EQ(runs[4].Colour, 11);
    EXPECT_EQ(runs[4].Text, "\xD6\xC4");
    EXPECT_EQ(runs.back().Text, "XY");
    EXPECT_EQ(runs.back().Background, 1);
}

} // namespace
