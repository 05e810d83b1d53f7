// File display: the extension choice, the control codes, page prompts, stop keys, line reading
// and the small file operations, on fixture files in a temporary directory. The caller is
// remote, so what ShowFile sends is read from the loopback line byte for byte.
#include "door/callerinfo.h"
#include "door/com.h"
#include "door/fileops.h"
#include "door/input.h"
#include "door/output.h"
#include "door/showfile.h"
#include "door/status.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "unit/support/door_fixture.h"
#include "unit/support/one_at_a_time.h"
#include "unit/support/same_screen.h"
#include "unit/support/temp_dir.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

std::string Lines(int from, int to) {
    std::string s;
    for (int k = from; k <= to; ++k)
        s += "line " + std::to_string(k) + "\r\n";
    return s;
}

// A row of the sysop's screen without its trailing blanks.
std::string Row(int row) {
    std::string t = ScreenRowText(LocalScreen, row);
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
}

int Count(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (std::size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1))
        ++n;
    return n;
}

class ShowFileTest : public DoorFixture {
  protected:
    void SetUp() override {
        DoorFixture::SetUp();
        ASSERT_TRUE(work_.Make("showfile"));
        UseRemoteCaller(0);
        DoorTick(); // the clock's first reading: no minute passes during a display
        CallerInfo.UserName = "JOHN DOE";
        CallerInfo.UserFirstName = "JOHN";
        CallerInfo.UserLocation = "new york";
        CallerInfo.BaudText = "2400 BAUD";
        CallerInfo.MinutesLeft = 42;
    }
    void TearDown() override {
        SetManualClockHook(nullptr);
        work_.Remove();
        DoorFixture::TearDown();
    }
    // Shows the file and returns what the caller received.
    std::string Show(uint8_t textColor, uint8_t pauseMode, uint8_t promptColor,
                     const std::string& name, const std::string& path = "") {
        LoopbackTakeSent();
        const int code =
            HaltCodeOf([&] { ShowFile(textColor, pauseMode, promptColor, name, path); });
        EXPECT_EQ(code, -1) << "the display halted";
        return LoopbackTakeSent();
    }
    TempWorkDir work_;
};

// ---------------------------------------------------------------------------------------------
// Extension choice

struct ExtensionCase {
    const char* Name;
    uint8_t Graphics;
    bool Ans, Asc;
    const char* FileName;
    const char* Path;
    std::string Expected; // with text colour 9, pause mode 2, prompt colour 1
};

TEST_F(ShowFileTest, ChoosesTheAnsiScreenOnlyForAnsiCallersWhenItExists) {
    const std::string blue = AnsiColourSequence({0, 9, 0});
    const std::string missing = "ShowFile Error: missing file: ";
    const ExtensionCase cases[] = {
        {"ansi caller, both", 1, true, true, "menu", "", "ansi\r\n"},
        {"plain caller, both", 0, true, true, "menu", "", "plain\r\n"},
        {"ansi caller, only ASC", 1, false, true, "menu", "", blue + "plain\r\n"},
        {"ansi caller, neither", 1, false, false, "menu", "",
         AnsiColourSequence({0, 1, 0}) + missing + AnsiColourSequence({0, 5, 0}) + "MENU.ASC\r\n"},
        {"dotted name, ansi caller", 1, true, true, "menu.asc", "", blue + "plain\r\n"},
        {"directory without slash", 1, true, true, "menu", "screens", "ansi\r\n"},
        {"directory with slash", 0, true, true, "menu", "screens/", "plain\r\n"},
        {"directory, neither", 0, false, false, "menu", "screens",
         missing + "SCREENS" + std::string(1, PathSeparator) + "MENU.ASC\r\n"},
    };
    for (const ExtensionCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove_all("screens");
        fs::remove("Menu.Ans");
        fs::remove("menu.ASC");
        fs::create_directory("screens");
        const std::string prefix = std::string(c.Path).empty() ? "" : "screens/";
        if (c.Ans) Put(prefix + "Menu.Ans", "ansi\r\n");
        if (c.Asc) Put(prefix + "menu.ASC", "plain\r\n");
        CallerInfo.GraphicsMode = c.Graphics;
        EXPECT_EQ(Show(9, 2, 1, c.FileName, c.Path), c.Expected);
    }
}

TEST_F(ShowFileTest, AnAnsiScreenIsNeverPagedWhateverPauseModeSays) {
    CallerInfo.GraphicsMode = 1;
    Put("MENU.ANS", Lines(1, 30));
    const std::string sent = Show(9, 2, 1, "MENU");
    EXPECT_EQ(sent, Lines(1, 30));
}

// ---------------------------------------------------------------------------------------------
// Paging

TEST_F(ShowFileTest, SixtyLinesPromptAfterLines24And48AndNStops) {
    Put("LONG.TXT", Lines(1, 60));
    std::string prompt = "More? (Y,n) ";
    for (int k = 0; k < 12; ++k)
        prompt += "\b \b"; // the prompt erased again
    const std::string toEnd = Lines(1, 24) + prompt + Lines(25, 48) + prompt + Lines(49, 60);
    const struct {
        const char* Keys;
        std::string Expected;
    } cases[] = {
        {"\r\r", toEnd},
        {"yY", toEnd},
        {"N", Lines(1, 24) + prompt},
        {"x?n", Lines(1, 24) + prompt}, // other keys are ignored
        {"\rN", Lines(1, 24) + prompt + Lines(25, 48) + prompt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Keys);
        KeyboardUseScript();
        KeyboardScript(c.Keys);
        EXPECT_EQ(Show(0, 2, 1, "long.txt"), c.Expected);
        EXPECT_TRUE(KeyboardScriptEmpty());
    }
}

TEST_F(ShowFileTest, PromptColorZeroNeverPages) {
    Put("LONG.TXT", Lines(1, 60));
    EXPECT_EQ(Show(0, 2, 0, "LONG.TXT"), Lines(1, 60));
}

TEST_F(ShowFileTest, PausedPromptWaitsForAnyKeyAndIsErased) {
    Put("LONG.TXT", Lines(1, 30));
    KeyboardScript("z");
    const std::string sent = Show(0, 1, 4, "LONG.TXT");
    std::string erase;
    for (int k = 0; k < 12; ++k)
        erase += "\b \b";
    EXPECT_EQ(sent, Lines(1, 24) + "---PAUSED---" + erase + Lines(25, 30));
}

TEST_F(ShowFileTest, EmptyLinesCountButThePromptWaitsForTheNextTextLine) {
    Put("GAPS.TXT", Lines(1, 23) + "\r\n\r\n\r\nafter\r\nrest\r\n");
    KeyboardScript("\r");
    const std::string sent = Show(0, 2, 1, "GAPS.TXT");
    EXPECT_NE(sent.find(Lines(23, 23) + "\r\n\r\n\r\nafter\r\nMore? (Y,n) "), std::string::npos);
    EXPECT_EQ(Count(sent, "More?"), 1);
}

TEST_F(ShowFileTest, CtrlESuppressesPromptsUntilCtrlD) {
    Put("CODES.TXT", "\x05start\r\n" + Lines(2, 30) +
                         "\x04"
                         "end\r\n" +
                         Lines(32, 33));
    KeyboardScript("\r");
    const std::string sent = Show(0, 2, 1, "CODES.TXT");
    EXPECT_EQ(Count(sent, "More?"), 1);
    EXPECT_NE(sent.find(Lines(30, 30) + "end\r\nMore? (Y,n) "), std::string::npos);
    EXPECT_NE(sent.find(Lines(33, 33)), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Control codes

struct CodeCase {
    const char* Name;
    std::string Line; // the file's only line, without its CR LF
    uint8_t Graphics;
    std::string Expected; // what the caller receives
    std::string Location = "new york";
};

TEST_F(ShowFileTest, ControlCodesInsertValuesAndActOnTheDisplay) {
    const CodeCase cases[] = {
        {"^FA proper-cases the name",
         "A\x06"
         "AB",
         0, "AJohn DoeB\r\n"},
        {"^FB location",
         "\x06"
         "B",
         0, "New York\r\n"},
        {"^FC hides the password",
         "\x06"
         "C",
         0, "Hidden\r\n"},
        {"^FW first name",
         "\x06"
         "W",
         0, "John\r\n"},
        {"^FX plain",
         "\x06"
         "X",
         0, "NO\r\n"},
        {"^FX ansi",
         "\x06"
         "X",
         1, "YES\r\n"},
        {"^FD unknown",
         "\x06"
         "D",
         0, "N/A\r\n"},
        {"^Fa lower case",
         "\x06"
         "a",
         0, "N/A\r\n"},
        {"^Kz lower case",
         "\x0b"
         "z",
         0, "N/A\r\n"},
        {"^KI time",
         "\x0b"
         "I",
         0, "12:00:30\r\n"},
        {"^KJ date",
         "\x0b"
         "J",
         0, "12-22-26\r\n"},
        {"^KL ^KN ^KP", "\x0bL\x0bN\x0bP", 0, "000\r\n"},
        {"^KO minutes",
         "\x0b"
         "O",
         0, "42\r\n"},
        {"^KR baud",
         "\x0b"
         "R",
         0, "2400\r\n"},
        {"^KW first name as stored",
         "\x0b"
         "W",
         0, "JOHN\r\n"},
        {"^KX",
         "\x0b"
         "X",
         1, "YES\r\n"},
        {"^K]497", "\x0b]497", 0, "***MESSAGE*** from\r\n"},
        {"^K]496 then text", "\x0b]496x", 0, "on nodex\r\n"},
        {"^K]258", "\x0b]258", 0, "Press (RETURN) to continue:\r\n"},
        {"^K] unknown number", "\x0b]123", 0, "N/A123\r\n"},
        {"^B ^C ignored",
         "a\x02\x03"
         "b",
         0, "ab\r\n"},
        {"^L clears (plain: form feed)",
         "a\x0c"
         "b",
         0, "a\fb\r\n"},
        {"ESC[2J clears", "\x1b[2JX", 0, "\fX\r\n"},
        {"ESC[2j clears", "\x1b[2jX", 0, "\fX\r\n"},
        {"other ESC passes through", "\x1b[1mY\x1b[2K", 0, "\x1b[1mY\x1b[2K\r\n"},
        {"NUL and high bytes pass",
         std::string("a\0\xdb"
                     "b",
                     4),
         0,
         std::string("a\0\xdb"
                     "b\r\n",
                     6)},
        {"^K[ colour shows nothing", "x\x0b[1Ey", 1,
         "x" + AnsiColourSequence({1, 14, 0}) + "y\r\n"},
        {"^K[ with blink", "\x0b[9Ey", 1, AnsiColourSequence({1, 14, 1}) + "y\r\n"},
        {"line ends in ^F", "ab\x06", 0, "abN/A\r\n"},
        {"line ends in ^K", "ab\x0b", 0, "abN/A\r\n"},
        {"line ends in ^K[ and one digit", "ab\x0b[1", 1, "ab\r\n"},
        {"line ends in ^K] and two digits", "ab\x0b]49", 0, "abN/A49\r\n"},
        {"line ends in a short ESC[2", "ab\x1b[2", 0, "ab\x1b[2\r\n"},
        {"a value is cut to 80 characters",
         "\x06"
         "Bz",
         0, "Q" + std::string(79, 'q') + "z\r\n", std::string(100, 'q')},
    };
    for (const CodeCase& c : cases) {
        SCOPED_TRACE(c.Name);
        CallerInfo.GraphicsMode = c.Graphics;
        CallerInfo.UserLocation = c.Location;
        Put("CODES.TXT", c.Line + "\r\n");
        EXPECT_EQ(Show(0, 0, 0, "CODES.TXT"), c.Expected);
    }
}

TEST_F(ShowFileTest, ColourCodeIsStoredAndLeftInForce) {
    CallerInfo.GraphicsMode = 1;
    Put("C1.TXT", "\x0b[1Ex\r\n");
    Show(9, 0, 0, "C1.TXT");
    EXPECT_EQ(Output.CurBackground, 1);
    EXPECT_EQ(Output.CurForeground, 14);
    EXPECT_EQ(Output.CurBlink, 0);
    EXPECT_EQ(LocalScreen.TextAttr, 0x1E); // yellow on blue on the sysop's screen too

    Put("C2.TXT", "\x0b[9Ex\r\n");
    Show(0, 0, 0, "C2.TXT");
    EXPECT_EQ(Output.CurBackground, 1);
    EXPECT_EQ(Output.CurBlink, 1);

    // The text colour of a display stays after it; nothing restores the colour before.
    Put("PLAIN.TXT", "x\r\n");
    Show(9, 0, 0, "PLAIN.TXT");
    EXPECT_EQ(LocalScreen.TextAttr & 0x0F, 9);
}

TEST_F(ShowFileTest, CtrlAWaitsForEnterAndCtrlWPausesTwoSeconds) {
    Put("WAIT.TXT", "x\x01y\r\n");
    KeyboardScript("ab\rz");
    EXPECT_EQ(Show(0, 0, 0, "WAIT.TXT"), "xy\r\n");
    EXPECT_EQ(DoorGetKey(), 'z'); // only the keys up to Enter were taken

    Put("PAUSE.TXT", "a\x17"
                     "b\r\n");
    const uint64_t before = ClockMilliseconds();
    EXPECT_EQ(Show(0, 0, 0, "PAUSE.TXT"), "ab\r\n");
    EXPECT_EQ(ClockMilliseconds() - before, 2000u);
}

// ---------------------------------------------------------------------------------------------
// Stop keys

struct StopCase {
    const char* Name;
    bool Remote; // the key comes over the line, else from the local keyboard
    char Key;
    bool Keep;
    std::string Expected;
    uint8_t Pending; // what is left in PendingKey
};

TEST_F(ShowFileTest, StopKeyEndsTheDisplayAfterTheCurrentCharacter) {
    const StopCase cases[] = {
        {"local stop key kept", false, '2', true, "a", '2'},
        {"line stop key kept, lower case", true, 'b', true, "a", 'B'},
        {"stop key discarded", false, '2', false, "a", 0},
        {"other key dropped", false, 'x', true, "abc\r\ndef\r\n", 0},
    };
    Put("MENU.TXT", "abc\r\ndef\r\n");
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.Name);
        KeyboardUseScript();
        SetStopKeys(c.Keep, MakeCharSet("12B"));
        if (c.Remote)
            LoopbackReceive(std::string(1, c.Key));
        else
            KeyboardScript(std::string(1, c.Key));
        EXPECT_EQ(Show(0, 0, 0, "MENU.TXT"), c.Expected);
        EXPECT_EQ(Keys.PendingKey, c.Pending);
        EXPECT_EQ(Keys.OutputStopped, c.Expected == "a");
        if (c.Pending != 0) {
            EXPECT_EQ(DoorGetKey(), c.Pending);
        }
        ClearStopKeys();
        Keys.PendingKey = 0;
    }
}

TEST_F(ShowFileTest, AnEmptyLinesLineEndHasNoStopKeyCheck) {
    // The key waits from the start: the empty line goes out whole, the next line's first
    // character is followed by the check. (With a code in the next line, the two are no run of
    // plain lines, whose every byte is checked.)
    Put("MENU.TXT", "\r\nabc\x06W\r\n");
    SetStopKeys(true, MakeCharSet("S"));
    LoopbackReceive("s");
    EXPECT_EQ(Show(0, 0, 0, "MENU.TXT"), "\r\na");
    EXPECT_EQ(Keys.PendingKey, 'S');
}

TEST_F(ShowFileTest, AStopKeyStillPendingCountsAgainBeforeTheCallersKey) {
    // Unlike the writers, the display's check hands a pending stop key back before it reads the
    // line: the display ends at once and the caller's key stays waiting.
    Put("MENU.TXT", "abc\r\n");
    SetStopKeys(true, MakeCharSet("12"));
    Keys.PendingKey = '2';
    LoopbackReceive("x");
    EXPECT_EQ(Show(0, 0, 0, "MENU.TXT"), "a");
    EXPECT_TRUE(Keys.OutputStopped);
    EXPECT_EQ(Keys.PendingKey, '2');
    EXPECT_TRUE(ComCharWaiting());
}

TEST_F(ShowFileTest, StopKeyArrivingMidwayLeavesTheRestUnshown) {
    // The key comes while ^W pauses; the next character still goes out, then the display ends.
    Put("MENU.TXT", "one\r\ntw\x17o\r\nthree\r\n");
    SetStopKeys(true, MakeCharSet("5"));
    SetManualClockHook([] {
        if (KeyboardScriptEmpty() && Keys.PendingKey == 0) KeyboardScript("5");
    });
    EXPECT_EQ(Show(0, 0, 0, "MENU.TXT"), "one\r\ntwo");
    SetManualClockHook(nullptr);
    EXPECT_EQ(DoorGetKey(), '5');
}

TEST_F(ShowFileTest, StopKeyInTheMiddleOfALongLineEndsItAfterThatCharacter) {
    // A line that wraps on the sysop's screen, with a code in it; the key comes with byte n.
    const std::string line = std::string(60, 'a') + "\x06W" + std::string(40, 'b') + "\r\n";
    const std::string shown = std::string(60, 'a') + "John" + std::string(40, 'b') + "\r\n";
    Put("LONG.TXT", line + "next\r\n");
    Status.SnoopOn = true;
    for (std::size_t n : {1, 60, 61, 80, 81, 104, 106}) {
        SCOPED_TRACE(n);
        ScreenReset(LocalScreen);
        SetStopKeys(true, MakeCharSet("S"));
        LoopbackTakeSent();
        LoopbackReceiveAfterSent(n, "s");
        EXPECT_EQ(Show(0, 0, 0, "LONG.TXT"), shown.substr(0, n));
        EXPECT_TRUE(Keys.OutputStopped);
        // The sysop saw exactly what the caller got.
        const std::string upTo = shown.substr(0, std::min<std::size_t>(n, 104));
        EXPECT_EQ(Row(1), upTo.substr(0, 80));
        EXPECT_EQ(Row(2), n > 80 ? upTo.substr(80) : "");
        ClearStopKeys();
        Keys.PendingKey = 0;
    }
}

TEST_F(ShowFileTest, StopKeyInsideAColourSequenceEndsTheDisplayAfterThatByte) {
    // Colour sequences in the middle of a line; the key comes with byte n, inside a sequence
    // too. The sysop's screen is the one the same bytes give one at a time.
    const std::string line =
        std::string(10, 'a') + "\x1b[1;33m" + std::string(10, 'b') + "\x1b[0m" + "c\x1b[2Jd\r\n";
    Put("COLOUR.TXT", line + "next\r\n");
    Status.SnoopOn = true;
    for (std::size_t n : {10, 11, 13, 17, 18, 27, 28, 31, 32}) {
        SCOPED_TRACE(n);
        ScreenReset(LocalScreen);
        SetStopKeys(true, MakeCharSet("S"));
        LoopbackTakeSent();
        LoopbackReceiveAfterSent(n, "s");
        EXPECT_EQ(Show(0, 0, 0, "COLOUR.TXT"), line.substr(0, n));
        EXPECT_TRUE(Keys.OutputStopped);
        TextScreen reference;
        ScreenReset(reference);
        for (char c : line.substr(0, n))
            ScreenWrite(reference, std::string_view(&c, 1));
        EXPECT_EQ(std::memcmp(reference.Cells, LocalScreen.Cells, sizeof reference.Cells), 0);
        EXPECT_EQ(LocalScreen.CursorColumn, reference.CursorColumn);
        EXPECT_EQ(LocalScreen.TextAttr, reference.TextAttr);
        EXPECT_EQ(LocalScreen.Parser.State, reference.Parser.State);
        ClearStopKeys();
        Keys.PendingKey = 0;
    }
    // Shown whole, ESC [2J still clears the screen, as a form feed for this caller.
    ScreenReset(LocalScreen);
    LoopbackTakeSent();
    EXPECT_EQ(Show(0, 0, 0, "COLOUR.TXT"), line.substr(0, 32) + "\fd\r\nnext\r\n");
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {1, 1}), 0x07);
    EXPECT_EQ(Row(1), "d");
}

TEST_F(ShowFileTest, TheSysopsScreenShowsEveryCharacterOfADisplay) {
    // Plain text, codes, a wrapped line, CP437 glyphs and a tab.
    Put("ALL.TXT", "Hello \x06"
                   "A!\r\n" +
                       std::string(85, 'x') + "\r\n\xb0\xb1\x0e\tz\r\nend\r\n");
    Status.SnoopOn = true;
    ScreenReset(LocalScreen);
    Show(0, 0, 0, "ALL.TXT");
    EXPECT_EQ(Row(1), "Hello John Doe!");
    EXPECT_EQ(Row(2), std::string(80, 'x'));
    EXPECT_EQ(Row(3), "xxxxx");
    EXPECT_EQ(Row(4), "\xb0\xb1\x0e     z");
    EXPECT_EQ(Row(5), "end");
    EXPECT_EQ(LocalScreen.CursorRow, 6);
}

TEST_F(ShowFileTest, WithTheStatusBarTheSysopsRowsAreThoseTheBytesGiveOneAtATime) {
    // Lines that end every way: a printable character (with a colour sequence first, as in a
    // wall), a code taking the last character, a tab, a colour sequence, exactly 80 and more
    // than 80 columns, nothing. The reference takes the caller's bytes one at a time, and rows
    // 1-23 scroll up whenever its cursor reaches the bar.
    std::string file, sent;
    for (int k = 0; k < 6; ++k) {
        const std::string colour = "\x1b[3" + std::to_string(1 + k) + "m";
        const std::string lines[] = {
            colour + "Line " + std::to_string(k) + " of the big wall: the quick brown fox\r\n",
            "a code takes the last character \x06",
            "a tab last\t\r\n",
            "a colour last \x1b[1;3" + std::to_string(k) + "m\r\n",
            std::string(80, char('a' + k)) + "\r\n",
            std::string(100, char('k' + k)) + "\r\n",
            "\r\n",
        };
        for (const std::string& line : lines) {
            const bool code = line.back() == '\x06';
            file += code ? line + "W\r\n" : line;
            sent += code ? line.substr(0, line.size() - 1) + "John\r\n" : line;
        }
    }
    Put("BAR.TXT", file);
    Status.StatusLineOn = true;
    Status.SnoopOn = true;
    SetStopKeys(true, MakeCharSet("S")); // the stop-key checks cut the runs in many places
    ScreenReset(LocalScreen);
    TextScreen reference = LocalScreen;
    ASSERT_EQ(Show(0, 0, 0, "BAR.TXT"), sent);
    WriteOneAtATime(reference, sent, true);
    // Rows 24 and 25 are the bar's.
    for (int row : {24, 25}) {
        std::memcpy(reference.Cells[row - 1], LocalScreen.Cells[row - 1],
                    sizeof reference.Cells[0]);
        reference.RowDirty[row - 1] = LocalScreen.RowDirty[row - 1];
    }
    ExpectSameScreen(LocalScreen, reference);
}

TEST_F(ShowFileTest, LostCarrierEndsALongDisplay) {
    // The carrier drops while line 2 pauses; the clock watch ends the door before line 3.
    Put("LONG.TXT", "one\r\ntw\x17o\r\n" + Lines(3, 40));
    SetManualClockHook([] { LoopbackSetCarrier(false); });
    LoopbackTakeSent();
    EXPECT_EQ(HaltCodeOf([] { ShowFile(0, 0, 0, "LONG.TXT", ""); }), 1);
    SetManualClockHook(nullptr);
    EXPECT_EQ(LoopbackTakeSent().find("line 3"), std::string::npos);
    EXPECT_LT(FileDisplay.Text.File.Handle, 0) << "the halt closed the file on its way out";

    // The next display starts afresh (the carrier watch made the call local).
    UseRemoteCaller(0);
    Put("SHORT.TXT", "x\r\n");
    EXPECT_EQ(Show(0, 0, 0, "SHORT.TXT"), "x\r\n");
    EXPECT_LT(FileDisplay.Text.File.Handle, 0);
}

// ---------------------------------------------------------------------------------------------
// Line reading and bad input

TEST_F(ShowFileTest, LinesAreReadAsTextFileLines) {
    const std::string lfOnly = [] {
        std::string s;
        for (int k = 0; k < 100; ++k)
            s += "abcd\n";
        return s;
    }();
    struct {
        const char* Name;
        std::string File, Expected;
    } cases[] = {
        {"LF alone is a character", lfOnly, lfOnly.substr(0, 255) + "\r\n"},
        {"a long line is cut to 255", std::string(100000, 'x') + "\r\nnext\r\n",
         std::string(255, 'x') + "\r\nnext\r\n"},
        {"CR alone ends a line", "a\rb\r", "a\r\nb\r\n"},
        {"no line end at the end", "a\r\nb", "a\r\nb\r\n"},
        {"Ctrl-Z ends the text", "one\r\ntw\x1ao\r\nthree\r\n", "one\r\ntw\r\n"},
        {"empty lines are CR LF", "\r\n\r\nx\r\n", "\r\n\r\nx\r\n"},
        {"an empty file shows nothing", "", ""},
        {"lone ESC at the end", "a\x1b", "a\x1b\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Put("F.TXT", c.File);
        EXPECT_EQ(Show(0, 0, 0, "F.TXT"), c.Expected);
    }
}

TEST_F(ShowFileTest, StatusBarRowsStayClearOfTheText) {
    CallerInfo.LocalMode = true;
    Status.StatusLineOn = true;
    Put("LONG.TXT", Lines(1, 30));
    HaltCodeOf([] { ShowFile(0, 0, 0, "LONG.TXT", ""); });
    EXPECT_LE(LocalScreen.CursorRow, 23);
    EXPECT_EQ(ScreenRowText(LocalScreen, 22).substr(0, 7), "line 30");
    EXPECT_EQ(ScreenRowText(LocalScreen, 24).find("line"), std::string::npos);
    EXPECT_EQ(ScreenRowText(LocalScreen, 25).find("line"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// File operations

TEST_F(ShowFileTest, FileOperations) {
    Put("THERE.TXT", "x");
    fs::create_directory("ADIR");
    // Paths are the host's, of any length: nothing cuts them to DOS's 79 characters.
    const std::string deepDir = std::string(90, 'd') + "/" + std::string(100, 'e');
    fs::create_directories(deepDir);
    Put(deepDir + "/EXITINFO.BBS", "x");
    Put(std::string(79, 'n'), "x");
    EXPECT_TRUE(FileExists("there.txt"));
    EXPECT_TRUE(FileExists("ADIR")); // a directory counts
    EXPECT_TRUE(FileExists(deepDir + "/exitinfo.bbs"));
    EXPECT_FALSE(FileExists(std::string(79, 'n') + "tail"));
    EXPECT_FALSE(FileExists("NOTHERE.TXT"));

    DeleteIfExists("there.txt");
    EXPECT_FALSE(fs::exists("THERE.TXT"));
    DeleteIfExists("NOTHERE.TXT"); // nothing happens, nothing is reported
    DeleteIfExists("ADIR");        // cannot be erased as a file; not reported
    EXPECT_TRUE(fs::exists("ADIR"));

    const std::string sep(1, PathSeparator); // a backslash on Windows
    EXPECT_EQ(WithTrailingSeparator(""), "");
    EXPECT_EQ(WithTrailingSeparator("walls"), "walls" + sep);
    EXPECT_EQ(WithTrailingSeparator("walls/"), "walls/");
    EXPECT_EQ(WithTrailingSeparator(std::string(300, 'd')), std::string(300, 'd') + sep);
}

} // namespace
