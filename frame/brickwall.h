#pragma once
// The framed brick wall drawn behind the logo, the ANSI main menu, the setup form and the
// closing panel.
//
// Every frame row is 73 cells from column 1: six blanks, then the outer double-line box (12),
// a blank, a single-line box (10), a blank, a single-line box (9), a blank, and the brown brick
// wall (6) in columns 13-67; every box piece is followed by one blank before the next piece to
// its right. Courses alternate by screen row: odd rows start with 0xC2 at column 14, even rows
// with 0xC1 (the closing panel's the other way round). Depends on nothing but the PC colours of
// the screen (the door runtime and the setup program both link it).
#include "platform/screen.h"
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr int BrickFrameWidth = 73; // cells per frame row, columns 1..73
constexpr int BrickWallLeft = 13;   // first and last column of the brick wall
constexpr int BrickWallRight = 67;

constexpr uint8_t BrickOuterColour = LightRed;
constexpr uint8_t BrickMiddleColour = LightGreen;
constexpr uint8_t BrickInnerColour = LightBlue;
constexpr uint8_t BrickWallColour = Brown;

// The two forms of the wall's bottom edge.
enum class BrickBottom {
    TeeFirst,  // 0xC0, 26 x (0xC1, 0xC4), 0xC1, 0xD9: the logo and the setup form
    DashFirst, // 0xC0, 26 x (0xC4, 0xC1), 0xC4, 0xD9: the ANSI main menu
};

// Which brick the courses on odd screen rows start with; even rows start with the other.
enum class BrickPhase {
    OddRowsDownFirst, // 0xC2 first: the logo, the ANSI main menu and the setup form
    OddRowsUpFirst,   // 0xC1 first: the closing panel
};

// Words set into a course on a screen row, centred on its 53 bricks; the blank between two
// words stays a brick.
struct BrickWords {
    int Row = 0;
    const char* Text = "";
};

// Where the frame stands and how tall it is. Rows from TopRow: outer top, middle top, inner top,
// wall top edge, Courses courses, wall bottom edge, inner bottom, middle bottom, outer bottom.
struct BrickFrameLayout {
    int TopRow = 3;  // screen row of the outer box's top
    int Courses = 9; // course rows between the wall's edges
    BrickBottom Bottom = BrickBottom::TeeFirst;
    BrickPhase Phase = BrickPhase::OddRowsDownFirst;
};

struct BrickCell {
    uint8_t Char = ' ';
    uint8_t Colour = 0;     // foreground 0-15
    uint8_t Background = 0; // 0-7; the frame itself is all on black
};

struct BrickRow {
    BrickCell Cells[BrickFrameWidth]; // Cells[column - 1]
};

// A stretch of cells of one colour, in screen order.
struct BrickRun {
    uint8_t Colour = 0;
    uint8_t Background = 0;
    std::string Text; // code page 437 characters
};

int BrickFrameRowCount(const BrickFrameLayout& layout);  // Courses + 8
int BrickFrameLastRow(const BrickFrameLayout& layout);   // screen row of the outer bottom
int BrickFirstCourseRow(const BrickFrameLayout& layout); // TopRow + 4

// The cells of the frame on the given screen row (a row outside the frame is all blanks).
BrickRow BrickFrameRow(const BrickFrameLayout& layout, int screenRow);
// A plain course as it stands on the given screen row: 0xC3, 53 alternating bricks, 0xB4.
std::string BrickCourse(int screenRow, BrickPhase phase = BrickPhase::OddRowsDownFirst);

// Puts characters over the row from a 1-based column on, in one colour; cells past column 73
// are dropped.
void BrickOverlay(BrickRow& row, int column, std::string_view chars, uint8_t colour,
                  uint8_t background = Black);
// Puts the words centred over the course's bricks in one colour, the blanks between them left
// as they are.
void BrickSetWords(BrickRow& row, std::string_view words, uint8_t colour);
// The row cut into runs of one colour, for writers that take a colour per text.
std::vector<BrickRun> BrickRuns(const BrickRow& row);
// The 73 characters of the row.
std::string BrickRowText(const BrickRow& row);
