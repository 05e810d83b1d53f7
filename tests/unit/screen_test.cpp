// The text screen and its console ANSI driver.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/screen.h"
#include "unit/support/same_screen.h"
#include "unit/support/takes.h"

namespace {

// A place is one ScreenPosition {row, column} and a colour one Colours {background, foreground,
// blink}: the loose numbers the routines took before, column first, no longer compile, and no
// lone number or the other type turns into either.
using Byte = uint8_t;
static_assert(Takes<ScreenMoveCursor, TextScreen&, ScreenPosition> &&
              !Takes<ScreenMoveCursor, TextScreen&, int, int>);
static_assert(Takes<ScreenPutCell, TextScreen&, ScreenPosition, Byte, Byte> &&
              !Takes<ScreenPutCell, TextScreen&, int, int, Byte, Byte>);
static_assert(Takes<ScreenPutChar, TextScreen&, ScreenPosition, Byte> &&
              !Takes<ScreenPutChar, TextScreen&, int, int, Byte>);
static_assert(Takes<ScreenAttrAt, const TextScreen&, ScreenPosition> &&
              !Takes<ScreenAttrAt, const TextScreen&, int, int>);
static_assert(Takes<AnsiColourSequence, Colours> && !Takes<AnsiColourSequence, Byte, Byte, Byte>);
static_assert(Takes<CompactColourSequence, Colours> && !Takes<CompactColourSequence, Byte, Byte>);
static_assert(!std::is_convertible_v<int, ScreenPosition> && !std::is_convertible_v<int, Colours> &&
              !std::is_convertible_v<ScreenPosition, Colours> &&
              !std::is_convertible_v<Colours, ScreenPosition>);

struct ScreenTest : ::testing::Test {
    TextScreen s;
    void SetUp() override { ScreenReset(s); }
    void Write(std::string_view bytes) { ScreenWrite(s, bytes); }
    std::string Row(int row) { return ScreenRowText(s, row); }
    char At(ScreenPosition at) { return char(s.Cells[at.Row - 1][at.Column - 1].Char); }
    void ExpectCursor(ScreenPosition at) {
        EXPECT_EQ(s.CursorColumn, at.Column);
        EXPECT_EQ(s.CursorRow, at.Row);
    }
};

TEST_F(ScreenTest, SelectGraphicRenditionSetsThePcAttribute) {
    struct Case {
        const char* Sequence;
        uint8_t Attr;
    } cases[] = {
        {"\x1b[0;1;33;40m", 0x0E},    // yellow on black, as the door sends it
        {"\x1b[0;0;37;40m", 0x07},    // light grey
        {"\x1b[1;5;37;44m", 0x9F},    // blinking white on blue
        {"\x1b[31m", 0x04},           // red keeps the black background
        {"\x1b[32;41m", 0x42},        // green on red
        {"\x1b[36;45m", 0x53},        // cyan on magenta
        {"\x1b[34;46m", 0x31},        // blue on cyan
        {"\x1b[1;30m", 0x08},         // dark grey
        {"\x1b[44m\x1b[m", 0x07},     // ESC [ m resets
        {"\x1b[1;31m\x1b[0m", 0x07},  // 0 resets bright too
        {"\x1b[1;32m\x1b[34m", 0x09}, // a new foreground keeps bright
        {"\x1b[5;47m\x1b[40m", 0x87}, // a new background keeps blink
        {"\x1b[1;;31m", 0x04},        // an empty parameter is 0 and resets
        {"\x1b[91m", 0x07},           // a terminal's bright red means nothing to ANSI.SYS
    };
    for (const Case& c : cases) {
        ScreenReset(s);
        Write(c.Sequence);
        Write("X");
        EXPECT_EQ(ScreenAttrAt(s, {1, 1}), c.Attr) << ::testing::PrintToString(c.Sequence);
        EXPECT_EQ(Row(1).substr(0, 2), "X ") << ::testing::PrintToString(c.Sequence);
    }
}

// The setup program's and the sysop terminal's forms; the door's is pinned with DoorSetColor.
TEST_F(ScreenTest, ColourSequencesInTheSetupAndTerminalForms) {
    EXPECT_EQ(CompactColourSequence({Black, LightGrey, 0}), "\x1b[0;37;40m");
    EXPECT_EQ(CompactColourSequence({Blue, White, 0}), "\x1b[0;1;37;44m");
    EXPECT_EQ(CompactColourSequence({Cyan, Red, 0}), "\x1b[0;31;46m");
    std::string out = "x";
    AppendAttributeSequence(out, 0x07);
    AppendAttributeSequence(out, 0x1E); // yellow on blue
    AppendAttributeSequence(out, 0xC3); // blinking cyan on red
    AppendAttributeSequence(out, 0x68); // dark grey on brown
    EXPECT_EQ(out, "x\x1b[0;37;40m\x1b[0;93;44m\x1b[0;5;36;41m\x1b[0;90;43m");

    // Read back by the driver, every form gives the colour it was built from.
    s.DecodeUtf8 = true; // the terminal form's bright foregrounds 90-97
    for (int attr = 0; attr < 256; attr++) {
        const uint8_t fore = attr & 0x0F, back = (attr >> 4) & 7, blink = attr >> 7;
        std::string all;
        AppendAttributeSequence(all, uint8_t(attr));
        for (const std::string& seq :
             {AnsiColourSequence({back, fore, blink}),
              CompactColourSequence({back, fore, 0}) + (blink ? "\x1b[5m" : ""), all}) {
            Write(seq + "X\r");
            EXPECT_EQ(ScreenAttrAt(s, {1, 1}), attr) << ::testing::PrintToString(seq);
        }
    }
}

TEST_F(ScreenTest, SequenceSplitAcrossWritesResumes) {
    // Every possible split point of one text with two sequences gives the same screen.
    const std::string text = "A\x1b[1;31mB\x1b[3;5HC";
    for (size_t cut = 0; cut <= text.size(); cut++) {
        ScreenReset(s);
        Write(text.substr(0, cut));
        Write(text.substr(cut));
        EXPECT_EQ(Row(1).substr(0, 3), "AB ") << "cut at " << cut;
        EXPECT_EQ(ScreenAttrAt(s, {1, 2}), 0x0C) << "cut at " << cut;
        EXPECT_EQ(At({3, 5}), 'C') << "cut at " << cut;
        ExpectCursor({3, 6});
    }
}

TEST_F(ScreenTest, CursorPositionDefaultsAndClamps) {
    struct Case {
        const char* Sequence;
        int Column, Row;
    } cases[] = {
        {"\x1b[5;10H", 10, 5},   {"\x1b[5;10f", 10, 5},   {"\x1b[H", 1, 1},
        {"\x1b[0;0H", 1, 1},     {"\x1b[7H", 1, 7},       {"\x1b[;12H", 12, 1},
        {"\x1b[99;99H", 80, 25}, {"\x1b[25;80H", 80, 25},
    };
    for (const Case& c : cases) {
        ScreenReset(s);
        Write("\x1b[3;3H");
        Write(c.Sequence);
        EXPECT_EQ(s.CursorColumn, c.Column) << ::testing::PrintToString(c.Sequence);
        EXPECT_EQ(s.CursorRow, c.Row) << ::testing::PrintToString(c.Sequence);
    }
}

TEST_F(ScreenTest, RelativeMovesStopAtTheEdges) {
    Write("\x1b[10;10H\x1b[3A");
    ExpectCursor({7, 10});
    Write("\x1b[B");
    ExpectCursor({8, 10});
    Write("\x1b[0C");
    ExpectCursor({8, 11});
    Write("\x1b[4D");
    ExpectCursor({8, 7});
    Write("\x1b[99A\x1b[99D");
    ExpectCursor({1, 1});
    Write("\x1b[99B\x1b[99C");
    ExpectCursor({25, 80});
    EXPECT_EQ(Row(25), std::string(80, ' ')); // moving never scrolls
}

TEST_F(ScreenTest, SaveAndRestoreCursor) {
    Write("\x1b[4;20H\x1b[s\x1b[HX\x1b[uY");
    EXPECT_EQ(At({1, 1}), 'X');
    EXPECT_EQ(At({4, 20}), 'Y');
}

TEST_F(ScreenTest, ClearScreenUsesTheCurrentAttributeAndHomes) {
    Write("hello\x1b[20;20Hworld\x1b[1;37;44m\x1b[2J");
    ExpectCursor({1, 1});
    for (int r = 1; r <= ScreenRows; r++) {
        EXPECT_EQ(Row(r), std::string(80, ' '));
        EXPECT_EQ(ScreenAttrAt(s, {r, 80}), 0x1F);
    }
    Write("\x1b[J\x1b[0J\x1b[1J"); // ANSI.SYS clears only with 2J
    Write("Z\x1b[J");
    EXPECT_EQ(At({1, 1}), 'Z');
}

TEST_F(ScreenTest, ClearToEndOfLineFromTheCursor) {
    Write(std::string(80, '#'));
    Write("\r\x1b[41m\x1b[5C\x1b[K");
    EXPECT_EQ(Row(1), "#####" + std::string(75, ' '));
    EXPECT_EQ(ScreenAttrAt(s, {1, 5}), 0x07);
    EXPECT_EQ(ScreenAttrAt(s, {1, 6}), 0x47);
    EXPECT_EQ(ScreenAttrAt(s, {1, 80}), 0x47);
    ExpectCursor({1, 6});
}

TEST_F(ScreenTest, LineFeedOnTheLastRowScrollsTheWholeScreen) {
    for (int i = 1; i <= 26; i++)
        Write("line " + std::to_string(i) + "\r\n");
    EXPECT_EQ(Row(1).substr(0, 7), "line 3 ");
    EXPECT_EQ(Row(24).substr(0, 7), "line 26");
    EXPECT_EQ(Row(25), std::string(80, ' '));
    ExpectCursor({25, 1});
    // LF alone keeps the column, CR alone keeps the row.
    Write("\x1b[5;5HA\nB\rC");
    EXPECT_EQ(At({5, 5}), 'A');
    EXPECT_EQ(At({6, 6}), 'B');
    EXPECT_EQ(At({6, 1}), 'C');
}

TEST_F(ScreenTest, BackspaceMovesLeftWithoutErasing) {
    Write("abc\b\bX");
    EXPECT_EQ(Row(1).substr(0, 3), "aXc");
    Write("\r\b\b");
    ExpectCursor({1, 1});
    Write("\b \b"); // the door's erase: the character left of the cursor becomes blank
    EXPECT_EQ(Row(1).substr(0, 3), " Xc");
}

TEST_F(ScreenTest, BellIsCountedNotShown) {
    Write("a\a\ab");
    EXPECT_EQ(s.Bells, 2);
    EXPECT_EQ(Row(1).substr(0, 3), "ab ");
}

TEST_F(ScreenTest, TabGoesToTheNextMultipleOfEight) {
    Write("\tA");
    EXPECT_EQ(At({1, 9}), 'A');
    Write("\t");
    ExpectCursor({1, 17});
    Write("\x1b[1;76H\t");
    ExpectCursor({1, 80});
    EXPECT_EQ(Row(1).substr(0, 8), std::string(8, ' '));
}

TEST_F(ScreenTest, WrapIsPendingAfterTheEightiethColumn) {
    Write(std::string(80, 'a'));
    ExpectCursor({1, 80});
    EXPECT_TRUE(s.WrapPending);
    Write("\r\nb"); // a full line and its line end give one line, not two
    EXPECT_EQ(At({2, 1}), 'b');

    ScreenReset(s);
    Write(std::string(80, 'a') + "b");
    EXPECT_EQ(At({2, 1}), 'b');
    ExpectCursor({2, 2});

    // On the bottom-right cell nothing scrolls until the next character comes.
    ScreenReset(s);
    Write("top\x1b[25;1H" + std::string(80, 'z'));
    EXPECT_EQ(Row(1).substr(0, 3), "top");
    Write("!");
    EXPECT_EQ(Row(24), std::string(80, 'z'));
    EXPECT_EQ(At({25, 1}), '!');

    // A line feed alone cancels it too: the next character takes column 80 of the next row.
    ScreenReset(s);
    Write(std::string(80, 'a') + "\nb");
    EXPECT_EQ(At({2, 80}), 'b');
    EXPECT_EQ(Row(3), std::string(80, ' '));

    // A cursor move cancels the pending wrap.
    ScreenReset(s);
    Write(std::string(80, 'a') + "\x1b[1;80HQ");
    EXPECT_EQ(At({1, 80}), 'Q');
    EXPECT_EQ(Row(2), std::string(80, ' '));
}

// Plain text goes to the cells a row at a time; the result must be what the bytes give one
// by one: cells, attributes, cursor, pending wrap and scrolling.
TEST_F(ScreenTest, TextInOneWriteEqualsTheSameBytesOneByOne) {
    const std::string wide(85, 'w');
    const struct {
        const char* Name;
        int Column, Row;
        std::string Bytes;
    } cases[] = {
        {"exactly to column 80", 1, 1, std::string(80, 'a') + "b"},
        {"across the row end", 70, 3, wide},
        {"on the last row, scrolling", 60, 25, wide + "\r\n" + wide},
        {"colours, controls and glyphs between", 75, 24,
         "ab\x1b[1;33mcd\tef\x1b[0m\b\xb0\xdb\x07gh\r\nij\x1b[2Kkl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TextScreen one, bytes;
        ScreenReset(one);
        ScreenReset(bytes);
        ScreenMoveCursor(one, {c.Row, c.Column});
        ScreenMoveCursor(bytes, {c.Row, c.Column});
        ScreenWrite(one, c.Bytes);
        for (char ch : c.Bytes)
            ScreenWrite(bytes, std::string_view(&ch, 1));
        for (int r = 1; r <= ScreenRows; r++)
            for (int col = 1; col <= ScreenColumns; col++) {
                ASSERT_EQ(one.Cells[r - 1][col - 1].Char, bytes.Cells[r - 1][col - 1].Char);
                ASSERT_EQ(one.Cells[r - 1][col - 1].Attr, bytes.Cells[r - 1][col - 1].Attr);
            }
        EXPECT_EQ(one.CursorColumn, bytes.CursorColumn);
        EXPECT_EQ(one.CursorRow, bytes.CursorRow);
        EXPECT_EQ(one.WrapPending, bytes.WrapPending);
        EXPECT_EQ(one.Bells, bytes.Bells);
    }
}

TEST_F(ScreenTest, ColourSequencesAndRunsInOneWriteEqualTheSameBytesOneByOne) {
    // A whole colour sequence inside one write is acted on at once, and a run of text is stored
    // and scanned a word at a time; byte by byte both take the driver's slow steps.
    const std::string params32 = "1;" + std::string(29, '0') + "34"; // 33 bytes; 32 without the 1
    struct Case {
        std::string Name;
        int Column, Row;
        std::string Bytes;
    };
    std::vector<Case> cases = {
        {"empty and blank parameters", 1, 1, "a\x1b[1;31mb\x1b[mc\x1b[44;;33md\x1b[;me"},
        {"bright, blink, both colours", 1, 1, "\x1b[1;5;33;44mx\x1b[0;1;37;41my\x1b[5mz"},
        {"seventeen parameters", 1, 1,
         "\x1b[" + std::string(32, ';') + "mx\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;32my"},
        {"a value past 9999", 1, 1, "\x1b[1;99999;31mx"},
        {"32 parameter bytes act, 33 are swallowed", 1, 1,
         "\x1b[" + params32.substr(1) + "mx\x1b[" + params32 + "my"},
        {"other final bytes and private marks", 1, 1, "\x1b[2;5Hx\x1b[3?4my\x1b[1 mz\x1b[5Cw"},
        {"a sequence cut by the end of the write", 1, 1, "ab\x1b[1;3"},
        {"ESC inside a sequence and a control ending one", 1, 1, "\x1b[31\x1b[32mx\x1b[1\r\ny"},
        {"a colour with the wrap pending", 1, 1, std::string(80, 'a') + "\x1b[32mbc"},
        {"the status bar rows, scrolling", 70, 24,
         "\x1b[36m0123456789\x1b[0mabc\r\n\x1b[1;32mline\r\n\x1b[31m" + std::string(12, 'x')},
    };
    // A control at each place of a word, among glyphs from the upper half and blanks.
    for (std::size_t at = 0; at < 18; at++) {
        std::string run = "\xff\x80 \xb0\x7f\xdb\xff\x80 \xb0\x7f\xdb\xff\x80 \xb0\x7f\xdb\xff\x80";
        run[at] = at % 2 ? '\x1f' : '\x09';
        cases.push_back({"a control at " + std::to_string(at), 5, 2, run + "\x1b[33m" + run});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TextScreen one, bytes;
        for (TextScreen* t : {&one, &bytes}) {
            ScreenReset(*t);
            ScreenMoveCursor(*t, {c.Row, c.Column});
            for (bool& d : t->RowDirty)
                d = false;
        }
        ScreenWrite(one, c.Bytes);
        for (char ch : c.Bytes)
            ScreenWrite(bytes, std::string_view(&ch, 1));
        ExpectSameScreen(one, bytes);
    }
}

TEST_F(ScreenTest, UnknownAndBrokenSequencesAreSwallowed) {
    struct Case {
        std::string Input;
        std::string Shown;
    } cases[] = {
        {"\x1b[?25hA", "A"}, // a terminal mode
        {"\x1b[?1049lA", "A"},
        {"\x1b"
         "7A\x1b"
         "8B",
         "AB"},                                        // two-byte escapes
        {"\x1b[6nA", "A"},                             // device status report
        {"\x1b[" + std::string(500, '1') + "mA", "A"}, // parameters past the bound
        {"\x1b[" + std::string(500, ';') + "HA", "A"},
        {"\x1b[1;3\x1b[32mA", "A"}, // ESC restarts
        {"\x1b\x1b[mA", "A"},
        {"\x1b[\x80\xff"
         "A",
         "\x80\xff"
         "A"}, // high bytes end a sequence
    };
    for (const Case& c : cases) {
        ScreenReset(s);
        Write(c.Input);
        EXPECT_EQ(Row(1).substr(0, c.Shown.size() + 1), c.Shown + " ")
            << ::testing::PrintToString(c.Input);
    }
    // The overlong SGR changed nothing; the parser works afterwards.
    ScreenReset(s);
    Write("\x1b[" + std::string(500, '1') + "mA\x1b[31mB");
    EXPECT_EQ(ScreenAttrAt(s, {1, 1}), 0x07);
    EXPECT_EQ(ScreenAttrAt(s, {1, 2}), 0x04);
}

TEST_F(ScreenTest, ControlInsideASequenceEndsItAndActs) {
    Write("ab\x1b[3\r\nX");
    EXPECT_EQ(At({2, 1}), 'X');
    EXPECT_EQ(s.Parser.State, 0);
}

TEST_F(ScreenTest, OtherBytesAreGlyphs) {
    const std::string glyphs = std::string("\x00\x01\x0c\x0e\x1a\x1f\x7f\x80\xb0\xff", 10);
    Write(glyphs);
    EXPECT_EQ(Row(1).substr(0, glyphs.size()), glyphs);
    ExpectCursor({1, int(glyphs.size()) + 1});
}

TEST_F(ScreenTest, DirectWritesMarkRowsAndStayOnScreen) {
    for (bool& d : s.RowDirty)
        d = false;
    ScreenPutCell(s, {24, 3}, 'S', 0x70);
    ScreenPutChar(s, {24, 4}, 'T');
    ScreenPutCell(s, {1, 81}, 'x', 0x70); // off the screen: ignored
    ScreenPutCell(s, {0, 1}, 'x', 0x70);
    ScreenPutChar(s, {26, 1}, 'x');
    EXPECT_EQ(Row(24).substr(2, 2), "ST");
    EXPECT_EQ(ScreenAttrAt(s, {24, 3}), 0x70);
    EXPECT_EQ(ScreenAttrAt(s, {24, 4}), 0x07);
    for (int r = 1; r <= ScreenRows; r++)
        EXPECT_EQ(s.RowDirty[r - 1], r == 24) << r;
}

TEST_F(ScreenTest, Utf8DecodingFeedsCodePage437) {
    s.DecodeUtf8 = true;
    Write("\xc3\xa9\xe2\x96\x91"); // é ░
    EXPECT_EQ(uint8_t(At({1, 1})), 0x82);
    EXPECT_EQ(uint8_t(At({1, 2})), 0xB0);
    // A glyph of a control code is a character, not a control: ← (0x1B) and ◙ (0x0A).
    Write("\xe2\x86\x90\xe2\x97\x99"
          "a");
    EXPECT_EQ(Row(1).substr(0, 5), std::string("\x82\xb0\x1b\x0a"
                                               "a",
                                               5));
    // Split in the middle of a character, with colour from a terminal's bright foreground.
    Write("\x1b[91m\xe2\x95");
    Write("\x90");
    EXPECT_EQ(uint8_t(At({1, 6})), 0xCD);
    EXPECT_EQ(ScreenAttrAt(s, {1, 6}), 0x0C);
    // No CP437 form shows '?'; malformed bytes vanish.
    Write("\xe2\x82\xac|\xff\x80|\xe2\x82|");
    EXPECT_EQ(Row(1).substr(6, 6), "?|||  ");
}

TEST(CodePage437, EveryCodeRoundTripsThroughUtf8) {
    TextScreen t;
    ScreenReset(t);
    t.DecodeUtf8 = true;
    for (int code = 0; code < 256; code++) {
        uint32_t cp = CodePage437ToUnicode(uint8_t(code));
        if (code >= 0x20 && code < 0x7F) {
            EXPECT_EQ(cp, uint32_t(code));
        }
        if (code != 0x20 && code != 0) {
            EXPECT_NE(cp, 0x20u) << code;
        }
        if (code != 0) {
            EXPECT_EQ(Utf8ToCodePage437(cp), code) << code;
        }
        // Through the UTF-8 bytes as a terminal shows them, and back through the driver.
        ScreenMoveCursor(t, {1, 1});
        ScreenWrite(t, CodePage437ToUtf8(uint8_t(code)));
        EXPECT_EQ(t.Cells[0][0].Char, code == 0 ? ' ' : code) << code;
    }
    EXPECT_EQ(CodePage437ToUtf8(0x01), "\xe2\x98\xba"); // ☺
    EXPECT_EQ(CodePage437ToUtf8(0xDB), "\xe2\x96\x88"); // █
    EXPECT_EQ(CodePage437ToUtf8(0x82), "\xc3\xa9");     // é
    EXPECT_EQ(Utf8ToCodePage437(0x03B2), 0xE1);         // β typed for ß
    EXPECT_EQ(Utf8ToCodePage437(0x20AC), -1);           // €
    EXPECT_EQ(Utf8ToCodePage437('\r'), '\r');
}

} // namespace
