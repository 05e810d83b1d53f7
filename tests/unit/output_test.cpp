// Terminal output: what the caller's line receives (loopback) and what the sysop's screen shows
// (LocalScreen), for colours, line ends, clear screen, cursor placement, the local-only writers,
// the stop keys and the protection of the status rows.
#include "door/callerinfo.h"
#include "door/com.h"
#include "door/input.h"
#include "door/output.h"
#include "door/status.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "unit/support/door_fixture.h"
#include "unit/support/takes.h"

#include <string>

namespace {

// The writers take a colour as one Colours {background, foreground, blink} and DoorGotoXY a
// place as one ScreenPosition {row, column}: the loose bytes they took before no longer compile.
using Byte = uint8_t;
using Text = std::string_view;
static_assert(Takes<DoorWrite, Colours, Text> && !Takes<DoorWrite, Byte, Byte, Byte, Text>);
static_assert(Takes<DoorWriteLn, Colours, Text> && !Takes<DoorWriteLn, Byte, Byte, Byte, Text>);
static_assert(Takes<DoorOutput, Text, Text, Colours> &&
              !Takes<DoorOutput, Text, Text, Byte, Byte, Byte>);
static_assert(Takes<DoorSetColor, Colours> && !Takes<DoorSetColor, Byte, Byte, Byte> &&
              !Takes<DoorSetColor, Byte>);
static_assert(Takes<DoorLocalWrite, Colours, Text> &&
              !Takes<DoorLocalWrite, Byte, Byte, Byte, Text>);
static_assert(Takes<DoorLocalWriteLn, Colours, Text> &&
              !Takes<DoorLocalWriteLn, Byte, Byte, Byte, Text>);
static_assert(Takes<DoorGotoXY, ScreenPosition> && !Takes<DoorGotoXY, Byte, Byte>);

const std::string Esc = "\x1b";

std::string TrimRight(std::string s) {
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

class OutputTest : public DoorFixture {
  protected:
    std::string Row(int row) const { return TrimRight(ScreenRowText(LocalScreen, row)); }
    std::string Sent() { return LoopbackTakeSent(); }
    // Rows 1-25 hold "row N" in attribute N, the cursor sits at cursor.
    void PaintRows(ScreenPosition cursor) {
        for (int r = 1; r <= ScreenRows; r++) {
            const std::string text = "row " + std::to_string(r);
            for (int c = 1; c <= ScreenColumns; c++)
                ScreenPutCell(LocalScreen, {r, c},
                              uint8_t(c <= int(text.size()) ? text[c - 1] : ' '), uint8_t(r));
        }
        ScreenMoveCursor(LocalScreen, cursor);
    }
};

TEST_F(OutputTest, AnsiColourSequenceExamples) {
    struct Case {
        uint8_t Back, Fore, Blink;
        const char* Sequence;
    };
    for (Case c :
         {Case{0, 14, 0, "[0;1;33;40m"}, Case{0, 7, 0, "[0;0;37;40m"},
          Case{1, 15, 1, "[1;5;37;44m"}, Case{4, 2, 0, "[0;0;32;41m"}, Case{7, 8, 1, "[1;5;30;47m"},
          Case{6, 3, 1, "[0;5;36;43m"}, Case{5, 13, 0, "[0;1;35;45m"}})
        EXPECT_EQ(AnsiColourSequence({c.Back, c.Fore, c.Blink}), Esc + c.Sequence)
            << int(c.Back) << "," << int(c.Fore) << "," << int(c.Blink);
}

TEST_F(OutputTest, DoorSetColorGoesToAnAnsiCallerAndAlwaysToTheLocalScreen) {
    UseRemoteCaller(1);
    Status.SnoopOn = false;
    DoorSetColor({1, 14, 0});
    EXPECT_EQ(Sent(), Esc + "[0;1;33;44m");
    EXPECT_EQ(LocalScreen.TextAttr, 0x1E);
    // The cache is not touched: the start colour white on black is still assumed.
    EXPECT_EQ(Output.CurBackground, 0);
    EXPECT_EQ(Output.CurForeground, 15);
    EXPECT_EQ(Output.CurBlink, 0);
}

TEST_F(OutputTest, ColourCacheSendsAtMostOneSequence) {
    UseRemoteCaller(1);
    DoorWrite({0, 14, 0}, "Object");
    DoorWrite({0, 14, 0}, " of");
    DoorWriteLn({0, 14, 0}, " the Game");
    EXPECT_EQ(Sent(), Esc + "[0;1;33;40m" + "Object of the Game\r\n");
    EXPECT_EQ(Row(1), "Object of the Game");
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {1, 1}), 0x0E);

    // The cache starts as white on black: no sequence for that colour at first.
    ResetDoorWorld();
    UseRemoteCaller(1);
    DoorWrite({0, 15, 0}, "plain");
    EXPECT_EQ(Sent(), "plain");
}

TEST_F(OutputTest, ColourCacheIsKeptForPlainCallersToo) {
    UseRemoteCaller(0);
    DoorWrite({2, 11, 1}, "x");
    EXPECT_EQ(Sent(), "x");
    EXPECT_EQ(Output.CurBackground, 2);
    EXPECT_EQ(Output.CurForeground, 11);
    EXPECT_EQ(Output.CurBlink, 1);
    // DoorSetColor alone leaves the cache, so writing in the cached colour sends nothing extra.
    CallerInfo.GraphicsMode = 1;
    DoorSetColor({0, 7, 0});
    Sent();
    DoorWrite({2, 11, 1}, "y");
    EXPECT_EQ(Sent(), "y");
}

TEST_F(OutputTest, LineEndIsCutAtTwoHundredFiftyFiveCharacters) {
    UseRemoteCaller(0);
    struct Case {
        std::size_t Length;
        const char* End;
    };
    for (Case c : {Case{255, ""}, Case{254, "\r"}, Case{253, "\r\n"}, Case{0, "\r\n"}}) {
        const std::string text(c.Length, 'w');
        DoorWriteLn({0, 15, 0}, text);
        EXPECT_EQ(Sent(), text + c.End) << c.Length;
    }
    // A text longer than a door text is cut to 255 characters before anything else.
    DoorWrite({0, 15, 0}, std::string(300, 'z'));
    EXPECT_EQ(Sent(), std::string(255, 'z'));
    // Only the exact mode word "CrLf" ends the line.
    DoorOutput("a", "crlf", {0, 15, 0});
    DoorOutput("b", "NoCrLf", {0, 15, 0});
    DoorOutput("c", "CrLf", {0, 15, 0});
    EXPECT_EQ(Sent(), "abc\r\n");
}

TEST_F(OutputTest, PlainCallerNeverReceivesEscape) {
    UseRemoteCaller(0);
    ScreenPutCell(LocalScreen, {5, 5}, 'Q', 0x1F);
    DoorSetColor({1, 14, 1});
    DoorWrite({4, 10, 0}, "red");
    DoorGotoXY({5, 5});
    DoorClearScreen();
    DoorWriteLn({0, 7, 1}, "grey");
    const std::string sent = Sent();
    EXPECT_EQ(sent.find('\x1b'), std::string::npos) << sent;
    EXPECT_EQ(sent, "red\fgrey\r\n");
    // The local screen was cleared directly, in light grey on black.
    EXPECT_EQ(ScreenRowText(LocalScreen, 5), std::string(80, ' '));
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {5, 5}), 0x07);
    EXPECT_EQ(Row(1), "grey");
}

TEST_F(OutputTest, DoorGotoXYBounds) {
    UseRemoteCaller(1);
    DoorWrite({1, 2, 0}, "");
    Sent();
    struct Case {
        uint8_t Row, Column;
        std::string Sequence;
    };
    for (const Case& c : {Case{26, 1, ""}, Case{1, 81, ""}, Case{25, 80, Esc + "[25;80H"},
                          Case{3, 7, Esc + "[3;7H"}}) {
        DoorGotoXY({c.Row, c.Column});
        EXPECT_EQ(Sent(), c.Sequence) << int(c.Row) << "," << int(c.Column);
    }
    // The local cursor follows through the console driver.
    EXPECT_EQ(LocalScreen.CursorRow, 3);
    EXPECT_EQ(LocalScreen.CursorColumn, 7);
    EXPECT_EQ(Output.CurBackground, 1);
    EXPECT_EQ(Output.CurForeground, 2);
}

TEST_F(OutputTest, SnoopOffHidesTextButNotColoursOrErasures) {
    UseRemoteCaller(1);
    Status.SnoopOn = false;
    LocalScreen.TextAttr = 0x07;
    ScreenWrite(LocalScreen, "AB");
    DoorWrite({0, 12, 0}, "secret");
    EXPECT_EQ(Sent(), Esc + "[0;1;31;40m" + "secret");
    EXPECT_EQ(Row(1), "AB");
    EXPECT_EQ(LocalScreen.TextAttr, 0x0C);
    DoorSendChar(' ');
    EXPECT_EQ(Sent(), "\b \b");
    EXPECT_EQ(Row(1), "A");
    DoorNewLine();
    EXPECT_EQ(Sent(), "\r\n");
    EXPECT_EQ(LocalScreen.CursorRow, 1);

    Status.SnoopOn = true;
    DoorWrite({0, 12, 0}, "seen");
    DoorNewLine();
    EXPECT_EQ(Row(1), "Aseen");
    EXPECT_EQ(LocalScreen.CursorRow, 2);
}

TEST_F(OutputTest, BelSoundsOnTheCallersSideOnly) {
    UseRemoteCaller(0);
    DoorWrite({0, 15, 0}, "\a!");
    EXPECT_EQ(Sent(), "\a!");
    EXPECT_EQ(LocalScreen.Bells, 0);
    EXPECT_EQ(Row(1), "!");

    ResetDoorWorld(); // a local call: the sysop hears it, nothing goes on the line
    DoorWrite({0, 15, 0}, "\a");
    EXPECT_EQ(LocalScreen.Bells, 1);
    EXPECT_EQ(Sent(), "");
}

TEST_F(OutputTest, ClearScreenWithoutStatusBar) {
    UseRemoteCaller(1);
    PaintRows({10, 10});
    DoorWrite({0, 14, 0}, "");
    Sent();
    DoorClearScreen();
    // Written like any text, so the colour becomes white on black first.
    EXPECT_EQ(Sent(), Esc + "[0;1;37;40m" + Esc + "[2J");
    for (int r = 1; r <= ScreenRows; r++)
        ASSERT_EQ(Row(r), "") << r;
    EXPECT_EQ(LocalScreen.CursorRow, 1);
    EXPECT_EQ(LocalScreen.CursorColumn, 1);
    EXPECT_EQ(Output.CurForeground, 15);
}

TEST_F(OutputTest, ClearScreenWithStatusBarKeepsRowsTwentyFourAndFive) {
    for (bool snoop : {true, false}) {
        ResetDoorWorld();
        UseRemoteCaller(1);
        DoorTick(); // the clock has been read: no status redraw during the test
        Status.StatusLineOn = true;
        Status.SnoopOn = snoop;
        PaintRows({20, 10});
        DoorClearScreen();
        EXPECT_EQ(Sent(), "\f");
        for (int r = 1; r <= 23; r++)
            ASSERT_EQ(Row(r), snoop ? "" : "row " + std::to_string(r));
        EXPECT_EQ(Row(24), "row 24");
        EXPECT_EQ(Row(25), "row 25");
        EXPECT_EQ(ScreenAttrAt(LocalScreen, {24, 50}), 24);
        EXPECT_EQ(LocalScreen.CursorRow, 1);
        EXPECT_EQ(LocalScreen.CursorColumn, 1);
        if (snoop) {
            EXPECT_EQ(ScreenAttrAt(LocalScreen, {1, 1}), 0x07);
        }
    }
}

TEST_F(OutputTest, ClearingKeepsTheCallersColourOnTheSysopsScreen) {
    // The clear uses grey for its blanks; text after it still shows in the colour the caller's
    // terminal is in, which the colour cache sends no sequence for.
    UseRemoteCaller(1);
    DoorTick();
    Status.StatusLineOn = true;
    DoorWrite({0, 12, 0}, "a");
    DoorClearScreen();
    DoorWrite({0, 12, 0}, "b");
    EXPECT_EQ(Row(1), "b");
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {1, 1}), 0x0C);
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {1, 2}), 0x07);
}

TEST_F(OutputTest, LocalWritersReachOnlyTheLocalScreen) {
    UseRemoteCaller(1);
    DoorLocalWrite({0, 12, 0}, "note");
    // An ANSI caller sees the colour switch and its restoration, but not the text.
    EXPECT_EQ(Sent(), Esc + "[0;1;31;40m" + Esc + "[0;1;37;40m");
    EXPECT_EQ(Row(1), "note");
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {1, 1}), 0x0C);
    EXPECT_EQ(LocalScreen.TextAttr, 0x0F);
    EXPECT_EQ(Output.CurForeground, 15);
    DoorLocalWriteLn({0, 10, 0}, "!");
    EXPECT_EQ(LocalScreen.CursorRow, 2);
    EXPECT_EQ(Row(1), "note!");
}

TEST_F(OutputTest, KeepStatusLineScrollsOnlyRowsOneToTwentyThree) {
    DoorTick();
    Status.StatusLineOn = true;
    PaintRows({23, 1});
    DoorWriteLn({0, 15, 0}, "the last line");
    for (int r = 1; r <= 21; r++)
        ASSERT_EQ(Row(r), "row " + std::to_string(r + 1)) << r;
    EXPECT_EQ(Row(22), "the last line");
    EXPECT_EQ(Row(23), "");
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {23, 70}), 23); // the blanked row keeps its attributes
    EXPECT_EQ(Row(24), "row 24");
    EXPECT_EQ(Row(25), "row 25");
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {25, 70}), 25);
    EXPECT_EQ(LocalScreen.CursorRow, 23);
    EXPECT_EQ(LocalScreen.CursorColumn, 1);

    // On row 25 in column 17: scrolled once, the column kept.
    PaintRows({25, 17});
    KeepStatusLine();
    EXPECT_EQ(Row(1), "row 2");
    EXPECT_EQ(Row(25), "row 25");
    EXPECT_EQ(LocalScreen.CursorRow, 23);
    EXPECT_EQ(LocalScreen.CursorColumn, 17);

    // Above row 24 nothing happens.
    PaintRows({23, 5});
    KeepStatusLine();
    EXPECT_EQ(Row(1), "row 1");
    EXPECT_EQ(LocalScreen.CursorRow, 23);
    EXPECT_EQ(LocalScreen.CursorColumn, 5);
}

TEST_F(OutputTest, WriteLnWithoutStatusBarLeavesTheScreenToTheDriver) {
    PaintRows({23, 1});
    DoorWriteLn({0, 15, 0}, "last");
    EXPECT_EQ(Row(1), "row 1");
    EXPECT_EQ(LocalScreen.CursorRow, 24);
}

class StopKeyTest : public OutputTest {
  protected:
    void SetUp() override {
        OutputTest::SetUp();
        UseRemoteCaller(0);
        SetStopKeys(true, MakeCharSet("123456789WQ"));
    }
};

TEST_F(StopKeyTest, CallersStopKeyEndsTheMenuAndIsTheNextKey) {
    LoopbackReceive("3");
    DoorWriteLn({0, 15, 0}, "1) Read a wall");
    EXPECT_EQ(Sent(), "1"); // stopped right after the character being written
    EXPECT_TRUE(Keys.OutputStopped);
    EXPECT_EQ(Keys.PendingKey, '3');

    DoorWriteLn({0, 15, 0}, "2) Write on a wall");
    DoorWrite({0, 15, 0}, "Your choice: ");
    DoorGotoXY({1, 1});
    EXPECT_EQ(Sent(), "");
    DoorNewLine(); // still writes while stopped
    EXPECT_EQ(Sent(), "\r\n");

    EXPECT_EQ(DoorGetKey(), '3');
    EXPECT_FALSE(Keys.OutputStopped);
    EXPECT_EQ(Keys.PendingKey, 0);
    DoorWrite({0, 15, 0}, "ok");
    EXPECT_EQ(Sent(), "ok");
}

TEST_F(StopKeyTest, StopKeyInTheMiddleOfALongWriteEndsItAfterThatCharacter) {
    std::string text;
    for (int i = 0; i < 200; i++)
        text += char('a' + i % 26);
    for (std::size_t n : {1, 2, 100, 199, 200}) {
        SCOPED_TRACE(n);
        SetStopKeys(true, MakeCharSet("Q"));
        LoopbackReceiveAfterSent(n, "q");
        DoorWrite({0, 7, 0}, text);
        EXPECT_EQ(Sent(), text.substr(0, n));
        EXPECT_TRUE(Keys.OutputStopped);
        EXPECT_EQ(Keys.PendingKey, 'Q');
        Keys.PendingKey = 0;
    }
}

TEST_F(StopKeyTest, NonStopKeyIsDroppedAndTheMenuGoesOn) {
    LoopbackReceive("x");
    DoorWriteLn({0, 15, 0}, "1) Read a wall");
    EXPECT_EQ(Sent(), "1) Read a wall\r\n");
    EXPECT_FALSE(Keys.OutputStopped);
    EXPECT_EQ(Keys.PendingKey, 0);
    EXPECT_FALSE(ComCharWaiting());
}

TEST_F(StopKeyTest, SysopsLowerCaseKeyStopsAndExtendedKeyIsDropped) {
    KeyboardScriptExtended(0x3C); // F2 while drawing: read by the check, not a stop key
    DoorWrite({0, 15, 0}, "abc");
    EXPECT_EQ(Sent(), "abc");
    EXPECT_TRUE(Keys.ExtendedKey);
    EXPECT_FALSE(Keys.OutputStopped);
    EXPECT_EQ(Status.StatusPage, 1);

    KeyboardScript("w");
    DoorWrite({0, 15, 0}, "def");
    EXPECT_EQ(Sent(), "d");
    EXPECT_EQ(Keys.PendingKey, 'W');
    EXPECT_EQ(DoorGetKey(), 'W');
}

TEST_F(StopKeyTest, AStopKeyStillPendingIsDroppedBeforeTheWaitingKeyIsRead) {
    // A file display would take the pending key first; the writers read the line.
    Keys.PendingKey = '3';
    LoopbackReceive("x");
    DoorWrite({0, 15, 0}, "menu");
    EXPECT_EQ(Sent(), "menu");
    EXPECT_FALSE(Keys.OutputStopped);
    EXPECT_EQ(Keys.PendingKey, 0);
    EXPECT_FALSE(ComCharWaiting());
}

TEST_F(StopKeyTest, DiscardedStopKeyStopsWithoutBeingKept) {
    SetStopKeys(false, MakeCharSet("Q"));
    LoopbackReceive("qz");
    DoorWrite({0, 15, 0}, "menu");
    EXPECT_EQ(Sent(), "m");
    EXPECT_TRUE(Keys.OutputStopped);
    EXPECT_EQ(Keys.PendingKey, 0);
    DoorWrite({0, 15, 0}, "more");
    EXPECT_EQ(Sent(), "");
    // ClearStopKeys lets the writers write again.
    ClearStopKeys();
    EXPECT_FALSE(Keys.StopKeysOn);
    DoorWrite({0, 15, 0}, "more");
    EXPECT_EQ(Sent(), "more");
    EXPECT_EQ(DoorGetKey(), 'z');
}

} // namespace
