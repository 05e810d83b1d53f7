// The door program: the screens it draws (read from the local screen), the main menu's keys and
// stop keys, and the start-up up to the password gate, in a node directory of its own.
#include "door/callerinfo.h"
#include "door/exitchain.h"
#include "door/input.h"
#include "door/output.h"
#include "door/status.h"
#include "game/config.h"
#include "game/doormain.h"
#include "platform/clock.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "unit/support/door_fixture.h"
#include "unit/support/screen_text.h"
#include "unit/support/temp_dir.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <set>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Keys typed only once the door waits for one: each chunk is scripted when the manual clock is
// stepped by an idle key wait and the previous chunk has been read.
std::deque<std::string> LaterKeys;
void TypeWhenWaiting() {
    if (!LaterKeys.empty() && KeyboardScriptEmpty()) {
        KeyboardScript(LaterKeys.front());
        LaterKeys.pop_front();
    }
}
void TypeLater(std::initializer_list<std::string> chunks) {
    LaterKeys.assign(chunks);
    SetManualClockHook(TypeWhenWaiting);
}

// Every test starts a new visit.
class GameFixture : public DoorFixture {
  protected:
    void SetUp() override {
        DoorFixture::SetUp();
        LaterKeys.clear();
    }
};

// Runs each test in a fresh directory of its own, which is the door's node directory.
class DoorProgramTest : public GameFixture {
  protected:
    void SetUp() override {
        GameFixture::SetUp();
        ASSERT_TRUE(work_.Make("doormain-test"));
        CallerInfo.MinutesLeft = 60;
    }
    void TearDown() override {
        work_.Remove();
        GameFixture::TearDown();
    }
    void Write(const std::string& name, std::string_view bytes) {
        std::ofstream(work_.Dir / name, std::ios::binary) << bytes;
    }
    // DORINFO1.DEF for a caller on the given port, EXITINFO.BBS of RemoteAccess 2.00's size and
    // the configuration file with the given password lines.
    void WriteNode(const std::string& port, int graphics, const std::string& wanted,
                   const std::string& password) {
        std::string lines[] = {"THE PIT",
                               "Jane",
                               "Doe",
                               port,
                               "2400 BAUD,N,8,1",
                               "0",
                               "JOHN",
                               "SMITH",
                               "springfield, il",
                               std::to_string(graphics),
                               "100",
                               "45"};
        std::string dorinfo;
        for (const std::string& l : lines)
            dorinfo += l + "\r\n";
        Write("DORINFO1.DEF", dorinfo);
        Write("EXITINFO.BBS", std::string(2363, '\0'));
        Write("skoriv.cfg", "Sysop\r\nBBS\r\n" + wanted + "\r\n" + password + "\r\n");
    }
    TempWorkDir work_;
};

// --- the screens --------------------------------------------------------------------------

struct Cells {
    int Row, Column;
    std::string Chars;
};

// Checks that the cells in colour 11 (and the labels' brackets in 9) inside the brick wall of
// the given rows are exactly the ones listed, and that every other wall cell keeps its brick.
void ExpectLetteringExactly(const std::vector<Cells>& cells, const std::vector<Cells>& parens,
                            int firstRow, int lastRow) {
    std::set<std::pair<int, int>> expected;
    for (const Cells& c : cells)
        for (std::size_t i = 0; i < c.Chars.size(); ++i) {
            int column = c.Column + int(i);
            expected.insert({c.Row, column});
            EXPECT_EQ(CharAt({c.Row, column}), uint8_t(c.Chars[i])) << c.Row << "," << column;
            EXPECT_EQ(AttrAt({c.Row, column}), 0x0B) << c.Row << "," << column;
        }
    for (const Cells& c : parens)
        for (std::size_t i = 0; i < c.Chars.size(); ++i) {
            expected.insert({c.Row, c.Column + int(i)});
            EXPECT_EQ(CharAt({c.Row, c.Column + int(i)}), uint8_t(c.Chars[i]));
            EXPECT_EQ(AttrAt({c.Row, c.Column + int(i)}), 0x09);
        }
    for (int row = firstRow; row <= lastRow; ++row)
        for (int column = 14; column <= 66; ++column) {
            if (expected.count({row, column})) continue;
            uint8_t brick = ((column - 14) % 2 == 0) == (row % 2 != 0) ? 0xC2 : 0xC1;
            EXPECT_EQ(CharAt({row, column}), brick) << row << "," << column;
            EXPECT_EQ(AttrAt({row, column}), 0x06) << row << "," << column;
        }
}

TEST_F(GameFixture, AnsiMenuAsDrawn) {
    CallerInfo.GraphicsMode = 1;
    DoorClearScreen();
    DrawAnsiMenu();

    // clang-format off
    const std::vector<Cells> lettering = {
        {8, 17, "\xD6\xC4\xD2\xC4\xBF"}, {8, 23, "\xD6\xC4\xC4\xBF"}, {8, 28, "\xC4\xD2\xC4"},
        {8, 32, "\xD6\xC4\xC4\xBF"}, {9, 17, "\xBA"}, {9, 19, "\xBA"}, {9, 21, "\xB3"},
        {9, 23, "\xC7\xC4\xC4\xB4"}, {9, 29, "\xBA"}, {9, 32, "\xBA"}, {9, 35, "\xB3"},
        {10, 17, "\xD0"}, {10, 19, "\xD0"}, {10, 21, "\xC1"}, {10, 23, "\xD0"}, {10, 26, "\xC1"},
        {10, 28, "\xC4\xD0\xC4"}, {10, 32, "\xD0"}, {10, 35, "\xC1"},
        {12, 17, "\xD6\xC4\xD2\xC4\xBF"}, {12, 23, "\xD2\xC4\xC4\xBF"},
        {12, 28, "\xD6\xC4\xC4\xBF"}, {12, 33, "\xD2"}, {12, 36, "\xC2"}, {13, 17, "\xBA"},
        {13, 19, "\xBA"}, {13, 21, "\xB3"}, {13, 23, "\xC7\xC4"}, {13, 28, "\xBA"},
        {13, 31, "\xB3"}, {13, 33, "\xBA"}, {13, 36, "\xB3"}, {14, 17, "\xD0"}, {14, 19, "\xD0"},
        {14, 21, "\xC1"}, {14, 23, "\xD0\xC4\xC4\xD9"}, {14, 28, "\xD0"}, {14, 31, "\xC1"},
        {14, 33, "\xD3\xC4\xC4\xD9"},
        // the labels: key letter and the rest
        {8, 45, "R"}, {8, 47, "ead the wall"}, {10, 45, "W"}, {10, 47, "rite on the wall"},
        {12, 45, "C"}, {12, 47, "reate a Wall"}, {14, 45, "Q"}, {14, 47, "uit to the BBS"},
    };
    // clang-format on
    std::vector<Cells> parens;
    for (int row : {8, 10, 12, 14}) {
        parens.push_back({row, 44, "("});
        parens.push_back({row, 46, ")"});
    }
    ExpectLetteringExactly(lettering, parens, 7, 16);

    EXPECT_EQ(Row(1), std::string(80, ' '));
    EXPECT_EQ(CharAt({3, 7}), 0xC9);
    EXPECT_EQ(AttrAt({3, 7}), 0x0C);
    EXPECT_EQ(Row(17).substr(12, 4), "\xC0\xC4\xC1\xC4"); // the menu's bottom edge
    EXPECT_EQ(CharAt({20, 73}), 0xBC);
    EXPECT_EQ(Row(21), std::string(80, ' '));
    EXPECT_EQ(Row(22).substr(0, 20), "Enter your choice:  ");
    EXPECT_EQ(AttrAt({22, 1}), 0x0E);
    EXPECT_EQ(LocalScreen.CursorRow, 22);
    EXPECT_EQ(LocalScreen.CursorColumn, 20);
}

TEST_F(GameFixture, LogoAsDrawn) {
    CallerInfo.GraphicsMode = 1;
    LogoScreen();

    // THE and WALL, and the version; the program name band is checked by its form below.
    // clang-format off
    const std::vector<Cells> the_wall = {
        {7, 19, "\xD6\xC4\xD2\xC4\xBF"}, {7, 25, "\xD2"}, {7, 28, "\xC2"},
        {7, 30, "\xD2\xC4\xC4\xBF"}, {8, 21, "\xBA"}, {8, 25, "\xC7\xC4\xC4\xB4"},
        {8, 30, "\xC7\xC4"}, {9, 21, "\xD0"}, {9, 25, "\xD0"}, {9, 28, "\xC1"},
        {9, 30, "\xD0\xC4\xC4\xD9"},
        {13, 24, "\xD2"}, {13, 26, "\xD2"}, {13, 28, "\xC2"}, {13, 30, "\xD6\xC4\xC4\xBF"},
        {13, 35, "\xD2"}, {13, 40, "\xD2"}, {14, 24, "\xBA"}, {14, 26, "\xBA"}, {14, 28, "\xB3"},
        {14, 30, "\xC7\xC4\xC4\xB4"}, {14, 35, "\xBA"}, {14, 40, "\xBA"},
        {15, 24, "\xD3\xC4\xD0\xC4\xD9"}, {15, 30, "\xD0"}, {15, 33, "\xC1"},
        {15, 35, "\xD0\xC4\xC4\xD9"}, {15, 40, "\xD0\xC4\xC4\xD9"}, {15, 55, "v. 1.10"},
    };
    // clang-format on
    ExpectLetteringExactly(the_wall, {}, 7, 9);
    ExpectLetteringExactly(the_wall, {}, 13, 15);

    // SKO-RI-V: light-cyan line drawing over the bricks on rows 10-12, starting at column 22,
    // with its two hyphens as three horizontal lines on the middle row.
    int hyphens = 0;
    for (int row = 10; row <= 12; ++row) {
        int first = 0;
        for (int column = 14; column <= 66; ++column) {
            if (AttrAt({row, column}) != 0x0B) continue;
            if (!first) first = column;
            uint8_t ch = CharAt({row, column});
            EXPECT_TRUE(ch >= 0xB3 && ch <= 0xDA) << row << "," << column;
        }
        EXPECT_GE(first, 22) << row;
        if (row == 10) {
            EXPECT_EQ(first, 22);
        }
        if (row != 11) continue;
        for (int column = 23; column <= 64; ++column)
            if (Row(11).substr(column - 1, 3) == "\xC4\xC4\xC4" && AttrAt({11, column}) == 0x0B &&
                AttrAt({11, column - 1}) != 0x0B && AttrAt({11, column + 3}) != 0x0B)
                ++hyphens;
    }
    EXPECT_EQ(hyphens, 2);

    EXPECT_EQ(Row(16).substr(12, 4), "\xC0\xC1\xC4\xC1"); // the logo's bottom edge
    EXPECT_EQ(CharAt({19, 73}), 0xBC);
    // The notice on the row after the outer box, in light cyan.
    std::size_t notice = Row(20).find_first_not_of(' ');
    ASSERT_NE(notice, std::string::npos);
    EXPECT_EQ(notice, 48u); // 73 + 55 cells from the start of row 19
    EXPECT_EQ(AttrAt({20, 49}), 0x0B);
    EXPECT_EQ(LocalScreen.CursorRow, 21);
}

TEST_F(GameFixture, TitleBothVariants) {
    CallerInfo.GraphicsMode = 1;
    TitleScreen();
    EXPECT_EQ(Row(2).substr(31, 13), "VORN Software");
    EXPECT_EQ(AttrAt({2, 32}), 0x09);
    EXPECT_EQ(Row(3).substr(34, 8), "Presents");
    EXPECT_EQ(AttrAt({3, 35}), 0x0E);
    EXPECT_EQ(Row(4).substr(12, 4), "\x1F\x1E\x1F\x1E");
    EXPECT_EQ(Row(4).substr(62, 3), "\x1F\x1E "); // 52 triangles, columns 13 to 64
    EXPECT_EQ(Row(7).substr(12, 2), "\x1E\x1F");
    EXPECT_EQ(AttrAt({7, 64}), 0x0C);
    EXPECT_EQ(CharAt({5, 13}), 0xB3);
    EXPECT_EQ(CharAt({6, 64}), 0xB3);
    EXPECT_EQ(Row(5).substr(25, 23), "Sko-Ri-V Wall Ver. 1.10");
    EXPECT_EQ(AttrAt({5, 26}), 0x0A);
    EXPECT_EQ(Row(6).substr(19, 38), "Your only chance to spray paint a Wall");
    EXPECT_NE(Row(8)[32], ' ');
    EXPECT_EQ(AttrAt({8, 33}), 0x0D);
    EXPECT_NE(Row(9)[29], ' ');
    EXPECT_EQ(AttrAt({9, 30}), 0x0E);

    // Plain: no placing, so the items follow line by line with their empty lines.
    ResetDoorWorld();
    UseRemoteCaller(0);
    TitleScreen();
    std::string sent = LoopbackTakeSent();
    EXPECT_EQ(sent.find('\x1b'), std::string::npos);
    EXPECT_EQ(sent.find('\x1e'), std::string::npos);
    EXPECT_TRUE(sent.starts_with("VORN Software\r\nPresents\r\n\r\nSko-Ri-V Wall Ver. 1.10\r\n"
                                 "Your only chance to spray paint a Wall\r\n\r\n"))
        << sent;
    EXPECT_EQ(sent.substr(sent.size() - 4), "\r\n\r\n");
}

// --- the main menu ------------------------------------------------------------------------

TEST_F(GameFixture, StopKeyEndsTheMenuMidDrawingAndIsTakenAtOnce) {
    CallerInfo.GraphicsMode = 1;
    // Every character written takes one waiting key: the x's are dropped one by one, and the q
    // comes in the middle of the frame.
    KeyboardScript(std::string(400, 'x') + "q");
    EXPECT_EQ(HaltCodeOf(MainMenu), 0);
    EXPECT_EQ(CharAt({3, 73}), 0xBB) << "the top of the frame was drawn";
    EXPECT_EQ(Row(20), std::string(80, ' ')) << "the rest was not";
    EXPECT_FALSE(ScreenShows("Enter your choice"));
    EXPECT_TRUE(KeyboardScriptEmpty());
}

TEST_F(GameFixture, MenuKeysInEitherCaseAndOthersIgnored) {
    UseRemoteCaller(0);
    Game.WallCreatedThisRun = true;
    TypeLater({"zx1 C", "?", "c", "\r", "Q"});
    EXPECT_EQ(HaltCodeOf(MainMenu), 0);
    std::string sent = LoopbackTakeSent();
    const std::string refusal = "Sorry you can only create 1 wall per a Day\r\n"
                                "-=Press any key to Contuine=-\r\n";
    std::size_t first = sent.find(refusal);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(sent.find(refusal, first + 1), std::string::npos) << "C and c alike";
    std::size_t menus = 0;
    for (std::size_t at = 0; (at = sent.find("(Q)uit back to BBS", at)) != std::string::npos; ++at)
        ++menus;
    EXPECT_EQ(menus, 3u) << "the ignored keys drew no menu of their own";
}

TEST_F(DoorProgramTest, FirstCreateCountsEvenWhenEveryWallIsUsed) {
    for (const char* name : {"Wall2.SKV", "Wall3.SKV", "Wall4.SKV", "Wall5.SKV", "Wall6.SKV",
                             "Wall7.SKV", "Wall8.SKV", "Wall9.SKV", "Wall0.SKV"})
        Write(name, "x\r\n");
    UseRemoteCaller(0);
    TypeLater({"c", " ", "c", " ", "q"});
    EXPECT_EQ(HaltCodeOf(MainMenu), 0);
    EXPECT_TRUE(Game.WallCreatedThisRun);
    std::string sent = LoopbackTakeSent();
    std::size_t usedUp = sent.find("Sorry All Of the Wall's are used Up");
    std::size_t refused = sent.find("Sorry you can only create 1 wall per a Day");
    EXPECT_NE(usedUp, std::string::npos);
    ASSERT_NE(refused, std::string::npos);
    EXPECT_LT(usedUp, refused);
}

// Each key runs its action; the caller then stays idle in it until the time is up.
TEST_F(DoorProgramTest, EachMenuKeyRunsItsAction) {
    struct Case {
        const char* key;
        const char* shows;
    } cases[] = {
        {"r", "What wall would you like to Read? "},
        {"W", "What wall would you like to write to? "},
        {"@", "C:Clear the Wall"},
        {"c", "Choose a name for your wall: "},
    };
    for (const Case& c : cases) {
        ResetDoorWorld();
        CallerInfo.MinutesLeft = 3;
        CallerInfo.GraphicsMode = 1;
        TypeLater({c.key});
        EXPECT_EQ(HaltCodeOf(MainMenu), 2) << c.key;
        EXPECT_TRUE(ScreenShows(c.shows)) << c.key;
        EXPECT_FALSE(ScreenShows("Enter your choice")) << c.key;
    }
}

// --- start-up and the password gate -------------------------------------------------------

TEST_F(DoorProgramTest, WrongPasswordEndsTheDoorBeforeTheTitle) {
    WriteNode("COM1", 1, "Y", "SECRET");
    LoopbackSetInstalled(true);
    LoopbackSetCarrier(true);
    KeyboardScript("secrex\r");
    EXPECT_EQ(HaltCodeOf(DoorProgram), 0);
    std::string sent = LoopbackTakeSent();
    EXPECT_NE(sent.find("Password: ******"), std::string::npos);
    EXPECT_EQ(sent.find("VORN Software"), std::string::npos);
    EXPECT_EQ(CallerInfo.DoorName.str(), "Sko-ri-v Wall");
    EXPECT_EQ(CallerInfo.LogBaseName.str(), "Skori");
    EXPECT_TRUE(Status.StatusLineOn);
}

TEST_F(DoorProgramTest, RightPasswordLeadsToTitleLogoAndMenu) {
    struct Case {
        const char* wanted;
        const char* stored;
        const char* typed;
    } cases[] = {
        {"Y", "SECRET", "secret\r"}, // the entry is upper-cased as it is typed
        {"Y", "", "\r"},             // an empty password: Enter gets in
        {"y", "secret", ""},         // only a capital Y asks at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        ResetDoorWorld();
        WriteNode("COM1", 1, c.wanted, c.stored);
        LoopbackSetInstalled(true);
        LoopbackSetCarrier(true);
        KeyboardScript(c.typed);
        TypeLater({"n", " ", "q"});
        EXPECT_EQ(HaltCodeOf(DoorProgram), 0);
        std::string sent = LoopbackTakeSent();
        EXPECT_EQ(sent.find("Password: ") != std::string::npos, *c.wanted == 'Y');
        std::size_t title = sent.find("VORN Software");
        std::size_t question = sent.find("\x1b[18;25H");
        EXPECT_LT(question, sent.find("Would you like Instructions? (Y/N) "));
        std::size_t logo = sent.find("v. 1.10");
        std::size_t pause = sent.find("\x1b[21;1H");
        std::size_t menu = sent.find("Enter your choice: ");
        ASSERT_NE(title, std::string::npos);
        EXPECT_LT(title, question);
        EXPECT_LT(question, logo);
        EXPECT_LT(logo, pause);
        EXPECT_LT(pause, menu);
        EXPECT_EQ(sent.find("Object of the Game"), std::string::npos);
    }
}

TEST_F(DoorProgramTest, InstructionsThenNoLogoForAPlainCaller) {
    WriteNode("COM1", 0, "N", "");
    LoopbackSetInstalled(true);
    LoopbackSetCarrier(true);
    TypeLater({"y", " ", "q"});
    EXPECT_EQ(HaltCodeOf(DoorProgram), 0);
    std::string sent = LoopbackTakeSent();
    std::size_t instructions = sent.find("Object of the Game\r\n");
    std::size_t menu = sent.find("Main Menu\r\n");
    ASSERT_NE(instructions, std::string::npos);
    EXPECT_LT(sent.find("  of time to make  \r\n\r\nPress any Key\r\n"), menu);
    EXPECT_EQ(sent.find("v. 1.10"), std::string::npos) << "no logo for a plain caller";
    EXPECT_EQ(sent.find('\x1b'), std::string::npos);
}

TEST_F(DoorProgramTest, RemoteCallWithoutDriverEndsWithABell) {
    WriteNode("COM2", 1, "N", "");
    LoopbackSetInstalled(false);
    LoopbackSetCarrier(false);
    ExitProc = DoorExitProc; // the whole exit chain, closing screen included
    EXPECT_EQ(RunProgram(DoorProgram), 0);
    EXPECT_EQ(LocalScreen.Bells, 1);
    EXPECT_EQ(LoopbackTakeSent().find("Fossil"), std::string::npos);
}

} // namespace
