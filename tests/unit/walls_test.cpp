// The wall game on fixture directories: the bytes of saved entries, the steps of writing, the
// chooser, reading, creating walls and the wall list, and the clear-wall menu. The caller is a
// remote plain-text caller, so what the door says is read from the loopback line as text; keys
// are typed on the local keyboard, which counts as the caller's.
#include "door/callerinfo.h"
#include "door/input.h"
#include "door/output.h"
#include "door/status.h"
#include "game/walls.h"
#include "game/wallstore.h"
#include "platform/clock.h"
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "unit/support/door_fixture.h"
#include "unit/support/temp_dir.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string Esc = "\x1b";

void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

// The names in the directory that match name in any case.
std::vector<std::string> Matching(const std::string& name) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(".")) {
        std::string n = e.path().filename().string(), a = n, b = name;
        for (char& c : a)
            c = char(toupper(c));
        for (char& c : b)
            c = char(toupper(c));
        if (a == b) found.push_back(n);
    }
    return found;
}

void RemoveAny(const std::string& name) {
    for (const std::string& n : Matching(name))
        fs::remove(n);
}

// A file's bytes, found in any case; "<missing>" when there is none.
std::string Get(const std::string& name) {
    const auto found = Matching(name);
    if (found.empty()) return "<missing>";
    std::ifstream in(found.front(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Sgr(char digit) {
    return Esc + "[3" + digit + "m";
}

std::string Banner(char line2, char line3) {
    return Sgr('3') + "_-_-_-_-_-_-_-_-_\r\n" + Sgr(line2) + "The Sko-Ri-V Wall\r\n" + Sgr(line3) +
           "-_-_-_-_-_-_-_-_-\r\n";
}

std::string Entry(char digit, const std::string& from, const std::vector<std::string>& lines) {
    std::string s = Esc + "[37mFrom: " + from + "\r\n";
    for (const std::string& l : lines)
        s += Sgr(digit) + l + "\r\n";
    return s + Sgr(digit) + std::string(52, '-') + "\r\n";
}

// Keys typed at the first step of the clock, i.e. once the door waits for a key.
std::string LateKeys;
void TypeLateKeys() {
    if (LateKeys.empty()) return;
    KeyboardScript(LateKeys);
    LateKeys.clear();
}

class WallsTest : public DoorFixture {
  protected:
    void SetUp() override {
        DoorFixture::SetUp();
        CallerInfo.MinutesLeft = 60; // no time limit inside the waits a test runs
        ASSERT_TRUE(work_.Make("walls"));
        UseRemoteCaller(0);
        DoorTick();
        CallerInfo.UserName = "Demo Caller";
        LateKeys.clear();
    }
    void TearDown() override {
        SetManualClockHook(nullptr);
        WallShowHook = nullptr;
        work_.Remove();
        DoorFixture::TearDown();
    }
    // The same, with the key for a closing key pause typed once the door waits (a key typed
    // ahead would be dropped by the stop-key check of the choice's echo).
    std::string RunThenKey(void (*action)(), const std::string& keys) {
        LateKeys = " ";
        SetManualClockHook(TypeLateKeys);
        std::string sent = Run(action, keys);
        SetManualClockHook(nullptr);
        EXPECT_TRUE(LateKeys.empty()) << "the pause key was not typed";
        return sent;
    }
    // Runs an action with the keys typed ahead; returns what the caller saw. The action must
    // return normally and take every key.
    std::string Run(void (*action)(), const std::string& keys) {
        KeyboardUseScript();
        KeyboardScript(keys);
        LoopbackTakeSent();
        EXPECT_EQ(HaltCodeOf(action), -1);
        EXPECT_TRUE(KeyboardScriptEmpty()) << "keys left over";
        return LoopbackTakeSent();
    }
    TempWorkDir work_;
};

// ---------------------------------------------------------------------------------------------
// Writing

TEST_F(WallsTest, EachPaintGivesItsExactBytesWithTheBannerOnlyOnANewFile) {
    const struct {
        char Key, Digit, Banner2, Banner3;
    } paints[] = {{'R', '1', '7', '1'}, {'G', '2', '7', '2'}, {'Y', '3', '3', '3'},
                  {'B', '4', '7', '2'}, {'M', '5', '7', '5'}, {'C', '6', '7', '2'},
                  {'w', '7', '7', '7'}};
    char wall = '1';
    for (const auto& p : paints) {
        SCOPED_TRACE(std::string(1, p.Key));
        const std::string name = std::string("wall") + wall + ".skv";
        Run(ChooseWallToWrite, std::string(1, wall) + p.Key + "hello\r\rN\rS");
        const std::string first =
            Banner(p.Banner2, p.Banner3) + Entry(p.Digit, "Demo Caller", {"hello"});
        EXPECT_EQ(Get(name), first);
        // A second entry, in another paint and with a handle, is appended without a banner.
        Run(ChooseWallToWrite, std::string(1, wall) + "Ytwo\rlines\r\ry\rZorro\rS");
        EXPECT_EQ(Get(name), first + Entry('3', "Zorro", {"two", "lines"}));
        ++wall;
    }
}

TEST_F(WallsTest, EntryLinesAreTakenAsTyped) {
    std::string tenKeys;
    std::vector<std::string> ten;
    for (int k = 1; k <= 10; ++k) {
        ten.push_back("line " + std::to_string(k));
        tenKeys += ten.back() + "\r";
    }
    const struct {
        const char* Name;
        std::string Lines; // keys typed for the lines, the ending blank line included
        std::vector<std::string> Expected;
    } cases[] = {
        {"one line", "only\r\r", {"only"}},
        {"ten lines end without an eleventh prompt", tenKeys, ten},
        {"an empty first line is kept", "\rsecond\r\r", {"", "second"}},
        {"a line stops at 70 characters", std::string(75, 'x') + "\r\r", {std::string(70, 'x')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        RemoveAny("wall4.skv");
        const std::string sent = Run(ChooseWallToWrite, "4G" + c.Lines + "N\rS");
        EXPECT_EQ(Get("wall4.skv"), Banner('7', '2') + Entry('2', "Demo Caller", c.Expected));
        EXPECT_EQ(sent.find("Line 11:"), std::string::npos);
        // The preview shows the lines, in order, without the signature.
        std::string preview;
        for (const std::string& l : c.Expected)
            preview += l + "\r\n";
        EXPECT_NE(sent.find("\f" + preview + "(S)ave (A)bort (R)edo"), std::string::npos);
    }
}

TEST_F(WallsTest, OnlyNSignsWithTheCallersName) {
    const struct {
        const char* Answer; // keys typed after the handle question
        const char* From;
    } cases[] = {
        {"N\r", "Demo Caller"},
        {"n\r", "Demo Caller"},
        {"y\rZorro\r", "Zorro"},
        {"\rZorro\r", "Zorro"},
        {"x\rZorro\r", "Zorro"},
        {"ny\r", "Demo Caller"}, // one letter at most: the y only beeps
        {"y\r\r", ""},
        {"y\r"
         "abcdefghijklmnopqrstuvwxy\r",
         "abcdefghijklmnopqrst"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Answer);
        RemoveAny("wall1.skv");
        Run(ChooseWallToWrite, std::string("1Rhi\r\r") + c.Answer + "S");
        EXPECT_EQ(Get("wall1.skv"), Banner('7', '1') + Entry('1', c.From, {"hi"}));
    }
}

TEST_F(WallsTest, RedoKeepsTheLinesAndAsksForTheHandleAgain) {
    // The echo of R still watches the stop keys and drops keys typed ahead: the second answer
    // comes once the door waits for it.
    LateKeys = "N\rS";
    SetManualClockHook(TypeLateKeys);
    const std::string sent = Run(ChooseWallToWrite, "2Mfirst\rsecond\r\ry\rZorro\rR");
    EXPECT_EQ(Get("wall2.skv"), Banner('7', '5') + Entry('5', "Demo Caller", {"first", "second"}));
    std::size_t asked = 0;
    for (std::size_t p = sent.find("Would you like to have a Handle(Y/N)? ");
         p != std::string::npos; p = sent.find("Would you like to have a Handle(Y/N)? ", p + 1))
        ++asked;
    EXPECT_EQ(asked, 2u);
}

TEST_F(WallsTest, AbortAndQuitWriteNothing) {
    Run(ChooseWallToWrite, "1Rhello\r\rN\rA");
    const std::string sent = Run(ChooseWallToWrite, "1xQ");
    EXPECT_EQ(Get("wall1.skv"), "<missing>");
    EXPECT_EQ(sent.find("Enter a blank line"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// The chooser and reading

TEST_F(WallsTest, ChooserHeadsDifferOnlyInTheQuestionAndTheLastRule) {
    const std::string m(18, ' ');
    for (ChooserVariant v : {ChooserVariant::Read, ChooserVariant::Write}) {
        const bool read = v == ChooserVariant::Read;
        LoopbackTakeSent();
        ShowChooserHeader(v);
        EXPECT_EQ(LoopbackTakeSent(),
                  m + std::string(44, '-') + "\r\n" + m +
                      "| As you walk down the road you see a Wall |\r\n" + m +
                      "| sectioned off into smaller walls. --------\r\n" + m + "| " +
                      (read ? "What wall would you like to Read? "
                            : "What wall would you like to write to? ") +
                      "|\r\n" + m + std::string(read ? 37 : 40, '-') + "\r\n\r\n" +
                      " 1: The Main Wall Created By: The Sko-Ri-V Wall\r\n");
    }
}

TEST_F(WallsTest, ChooserTakesOnlyWallDigitsAndZeroOnceWallTenExists) {
    Put("cmenu.ans", " 2: Mine Created By: Someone\r\n");
    SetManualClockHook(TypeLateKeys);
    uint8_t chosen = 0;
    LateKeys = "x0a#7"; // typed while the door waits: 0 is no wall yet
    LoopbackTakeSent();
    EXPECT_EQ(HaltCodeOf([&] { chosen = RunWallChooser(ChooserVariant::Write); }), -1);
    EXPECT_TRUE(KeyboardScriptEmpty());
    EXPECT_EQ(chosen, 7);
    EXPECT_NE(LoopbackTakeSent().find(" 2: Mine Created By: Someone\r\n"), std::string::npos);

    Put("Wall0.SKV", "ten\r\n");
    LateKeys = "x0";
    EXPECT_EQ(HaltCodeOf([&] { chosen = RunWallChooser(ChooserVariant::Read); }), -1);
    EXPECT_EQ(chosen, 10);
}

TEST_F(WallsTest, DigitTypedDuringTheListingIsTakenAtOnce) {
    // ^W pauses the listing; the digit comes then, so it stops the list part way.
    Put("cmenu.ans", " 2: A Created By: X\r\n\x17 3: B Created By: Y\r\n 4: C Created By: Z\r\n");
    LateKeys = "3";
    SetManualClockHook(TypeLateKeys);
    uint8_t chosen = 0;
    LoopbackTakeSent();
    EXPECT_EQ(HaltCodeOf([&] { chosen = RunWallChooser(ChooserVariant::Read); }), -1);
    const std::string sent = LoopbackTakeSent();
    EXPECT_EQ(chosen, 3);
    EXPECT_NE(sent.find(" 2: A Created By: X\r\n"), std::string::npos);
    EXPECT_EQ(sent.find("B Created By"), std::string::npos);

    // Typed before the head is drawn, the digit answers at once and the list is not shown.
    KeyboardScript("5");
    LoopbackTakeSent();
    EXPECT_EQ(HaltCodeOf([&] { chosen = RunWallChooser(ChooserVariant::Read); }), -1);
    EXPECT_EQ(chosen, 5);
    EXPECT_EQ(LoopbackTakeSent().find("A Created By"), std::string::npos);
}

TEST_F(WallsTest, ReadingAMissingWallGivesTheThreeRedLines) {
    CallerInfo.GraphicsMode = 1;
    const std::string sent = Run(ChooseWallToRead, "6x");
    const std::string red = AnsiColourSequence({0, 12, 0});
    EXPECT_NE(sent.find(red +
                        "File is Missing or Wall Dosn't Exist\r\nNotify Sysop Right Away If you "
                        "didn't\r\nPress the Wrong Key\r\n"),
              std::string::npos);
    EXPECT_NE(sent.find(AnsiColourSequence({0, 9, 0}) + "-=Press Any Key To Continue=-\r\n"),
              std::string::npos);
}

// A fresh install from the door template: its main wall is there, with the banner the door
// starts a wall file with, so the first caller to read it finds the wall, and the first entry
// goes after the banner without a second one.
TEST_F(WallsTest, TheTemplatesMainWallIsTheBannerTheDoorWouldWrite) {
    const fs::path source = fs::path(__FILE__).parent_path().parent_path().parent_path();
    const fs::path wall = source / "share" / "door-template" / "WALL1.SKV";
    std::ifstream in(wall, std::ios::binary);
    const std::string shipped{std::istreambuf_iterator<char>(in), {}};
    EXPECT_EQ(shipped, BannerBytes(WallEntryState().PaintColor)) << wall;
    fs::copy(source / "share" / "door-template", ".", fs::copy_options::recursive);

    const std::string sent = Run(ChooseWallToRead, "1x");
    EXPECT_EQ(sent.find("File is Missing"), std::string::npos) << sent;
    EXPECT_NE(sent.find(shipped), std::string::npos) << sent;
    Run(ChooseWallToWrite, "1Rfirst\r\rN\rS");
    EXPECT_EQ(Get("wall1.skv"), shipped + Entry('1', "Demo Caller", {"first"}));
}

TEST_F(WallsTest, ReadingShowsEachEntryInItsPaint) {
    CallerInfo.GraphicsMode = 1;
    Run(ChooseWallToWrite, "3Rred words\r\rN\rS");
    Run(ChooseWallToWrite, "3Ggreen words\r\rN\rS");
    const std::string sent = Run(ChooseWallToRead, "3x");
    EXPECT_NE(sent.find(Get("wall3.skv")), std::string::npos); // the file's bytes, unchanged
    EXPECT_NE(sent.find("-=Press Any Key To Continue=-"), std::string::npos);
    const auto rowOf = [](const std::string& text) {
        for (int r = 1; r <= 25; ++r)
            if (ScreenRowText(LocalScreen, r).find(text) != std::string::npos) return r;
        return 0;
    };
    ASSERT_GT(rowOf("red words"), 0);
    ASSERT_GT(rowOf("green words"), 0);
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {rowOf("red words"), 1}) & 7, 4);   // PC red
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {rowOf("green words"), 1}) & 7, 2); // PC green
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {rowOf("From: Demo"), 1}) & 7, 7);  // white
}

TEST_F(WallsTest, LongWallIsPagedAndNStillEndsWithTheKeyPause) {
    std::string wall;
    for (int k = 1; k <= 30; ++k)
        wall += "row " + std::to_string(k) + "\r\n";
    Put("Wall5.SKV", wall);
    const std::string sent = Run(ChooseWallToRead, "5Nx");
    EXPECT_NE(sent.find("row 24\r\nMore? (Y,n) "), std::string::npos);
    EXPECT_EQ(sent.find("row 25"), std::string::npos);
    EXPECT_NE(sent.find("-=Press Any Key To Continue=-"), std::string::npos);
}

TEST_F(WallsTest, WallTenIsReadAndWrittenThroughZero) {
    Put("Wall0.SKV", "Ten Created By: Someone\r\n");
    Run(ChooseWallToWrite, "0Wat ten\r\rN\rS");
    EXPECT_EQ(Get("wall0.skv"),
              "Ten Created By: Someone\r\n" + Entry('7', "Demo Caller", {"at ten"}));
    EXPECT_NE(Run(ChooseWallToRead, "0x").find("at ten"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Creating walls and the wall list

std::string ListLine(int wall, const std::string& name) {
    return " " + std::to_string(wall) + ": " + name + " Created By: Demo Caller\r\n";
}

TEST_F(WallsTest, CreateWallFillsTwoToNineThenWallZeroAsTen) {
    std::string list;
    for (int wall : {2, 3, 4, 5, 6, 7, 8, 9, 10}) {
        const std::string name = "Name " + std::to_string(wall);
        const std::string sent = Run(CreateWall, name + "\r");
        EXPECT_NE(sent.find("Choose a name for your wall: "), std::string::npos);
        EXPECT_EQ(Get("Wall" + std::to_string(wall % 10) + ".SKV"),
                  name + " Created By: Demo Caller\r\n");
        list += ListLine(wall, name);
        EXPECT_EQ(Get("cmenu.ans"), list);
    }
    const std::string sent = Run(CreateWall, "x");
    EXPECT_NE(
        sent.find("Sorry All Of the Wall's are used Up\r\nAsk your SysOp if he can Delete One\r\n"
                  "-=Press Any Key to Contuine=-\r\n"),
        std::string::npos);
    EXPECT_EQ(sent.find("Choose a name"), std::string::npos);
    EXPECT_EQ(Get("cmenu.ans"), list);
    EXPECT_EQ(Matching("CMENU.NEW").size(), 0u);
}

TEST_F(WallsTest, FreedNumberReplacesItsLineAndKeepsEveryOther) {
    for (int wall : {2, 3, 4, 5})
        Run(CreateWall, "Name " + std::to_string(wall) + "\r");
    RemoveAny("wall3.skv");
    Run(CreateWall, "Again\r");
    EXPECT_EQ(Get("wall3.skv"), "Again Created By: Demo Caller\r\n");
    EXPECT_EQ(Get("cmenu.ans"), ListLine(2, "Name 2") + ListLine(3, "Again") +
                                    ListLine(4, "Name 4") + ListLine(5, "Name 5"));

    RemoveAny("wall2.skv");
    Run(CreateWall, "Two\r");
    EXPECT_EQ(Get("cmenu.ans"), ListLine(2, "Two") + ListLine(3, "Again") + ListLine(4, "Name 4") +
                                    ListLine(5, "Name 5"));
}

TEST_F(WallsTest, MissingListIsCreatedAndAListKeepsItsName) {
    Put("Wall2.SKV", "sysop's own\r\n");
    Run(CreateWall, std::string(45, 'n') + "\r"); // typing stops at 40
    EXPECT_EQ(Get("cmenu.ans"), ListLine(3, std::string(40, 'n')));

    RemoveAny("cmenu.ans");
    Put("cmenu.ans", " 9: Old Created By: X\r\n");
    Run(CreateWall, "\r"); // an empty name is accepted
    EXPECT_EQ(Matching("cmenu.ans"), std::vector<std::string>{"cmenu.ans"});
    EXPECT_EQ(Get("cmenu.ans"), " 9: Old Created By: X\r\n" + ListLine(4, ""));
}

TEST_F(WallsTest, WallListFilterKeepsOtherLinesByteForByte) {
    const std::string mine = " 3: New Created By: Me";
    const struct {
        const char* Name;
        uint8_t Wall;
        std::string Old, Expected;
    } cases[] = {
        {"empty list", 3, "", mine + "\r\n"},
        {"appended after the others", 3, " 2: A\r\n 4: B\r\n",
         " 2: A\r\n 4: B\r\n" + mine + "\r\n"},
        {"replaced in place, duplicates dropped", 3, " 2: A\r\n 3: Old\r\n 4: B\r\n 3: Dup\r\n",
         " 2: A\r\n" + mine + "\r\n 4: B\r\n"},
        {"no line end at the end", 3, " 2: A", " 2: A\r\n" + mine + "\r\n"},
        {"old line without line end", 3, " 2: A\r\n 3: Old", " 2: A\r\n" + mine + "\r\n"},
        {"CR and LF alone end lines", 3, " 2: A\r 3: Old\n 4: B\n",
         " 2: A\r" + mine + "\r\n 4: B\n"},
        {"short and empty lines", 3, "\r\n 3\r\n \r\n", "\r\n 3\r\n \r\n" + mine + "\r\n"},
        {"wall 1 is not wall 10", 1, " 10: Ten\r\n 1: One\r\n",
         " 10: Ten\r\n 1: New Created By: Me\r\n"},
        {"wall 10 is not wall 1", 10, " 1: One\r\n 10: Ten\r\n",
         " 1: One\r\n 10: New Created By: Me\r\n"},
        {"the new line goes before Ctrl-Z, what follows is kept", 3,
         " 2: A\r\n\x1aSAUCE00 3: Old\r\n\x1a\xff",
         " 2: A\r\n" + mine + "\r\n\x1aSAUCE00 3: Old\r\n\x1a\xff"},
        {"an old line before Ctrl-Z is replaced there", 3, " 3: Old\r\n\x1a 3: x",
         mine + "\r\n\x1a 3: x"},
        {"Ctrl-Z inside a line: the new line before it, the line kept whole", 3, " 2: A\x1a",
         mine + "\r\n 2: A\x1a"},
        {"Ctrl-Z inside a prefix", 3, " 3\x1a: Old", mine + "\r\n 3\x1a: Old"},
        {"Ctrl-Z inside a line between others", 4,
         " 1: Main\r\n 2: Two\x1a Created By: X\r\n 3: Three\r\n",
         " 1: Main\r\n 4: New Created By: Me\r\n 2: Two\x1a Created By: X\r\n 3: Three\r\n"},
        {"Ctrl-Z after a CR alone", 3, " 2: A\r\x1a", " 2: A\r" + mine + "\r\n\x1a"},
        {"NUL and binary kept", 3, std::string(" 2: \0\xff\r\n", 8),
         std::string(" 2: \0\xff\r\n", 8) + mine + "\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string line = c.Wall == 3 ? mine : WallListPrefix(c.Wall) + "New Created By: Me";
        // Whole, and one byte at a time: the result is the same.
        for (std::size_t block : {c.Old.size() + 1, std::size_t(1)}) {
            WallListFilter f;
            WallListStart(f, c.Wall, line);
            std::string out;
            for (std::size_t p = 0; p < c.Old.size(); p += block)
                WallListFeed(f, std::string_view(c.Old).substr(p, block), out);
            WallListFinish(f, out);
            EXPECT_EQ(out, c.Expected) << "block " << block;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Saving safely: locks held by others, failed writes, links, claims cut short

const std::string SaveKeys = "1Whello\r\rN\rS"; // wall 1, white, one line, no handle, save
const std::string NotWritten = "The Wall Could Not Be Written To\r\nNotify Sysop Right Away\r\n";
const std::string Busy = "The Wall is Busy Right Now, Try Again Later\r\n";

// A lock another program holds on a file of the wall directory.
struct HeldLock {
    int Fd;
    explicit HeldLock(const char* name) : Fd(open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        EXPECT_EQ(flock(Fd, LOCK_EX | LOCK_NB), 0);
    }
    ~HeldLock() { close(Fd); }
};

uint64_t EndAt = 0;
void DropCarrierLate() {
    if (ClockMilliseconds() >= EndAt) LoopbackSetCarrier(false);
}
void BreakLate() {
    if (ClockMilliseconds() >= EndAt) KeyboardRaiseCtrlBreak();
}

TEST_F(WallsTest, ALockHeldElsewhereIsWaitedForBoundedThenTheCallerIsToldTheWallIsBusy) {
    const std::string before = Banner('7', '7') + Entry('7', "Old", {"old"});
    Put("wall1.SKV", before);
    for (const char* held : {"WALLS.LCK", "wall1.SKV"}) {
        SCOPED_TRACE(held);
        HeldLock lock(held);
        const uint64_t start = ClockMilliseconds();
        const std::string sent = RunThenKey(ChooseWallToWrite, SaveKeys);
        EXPECT_GE(ClockMilliseconds() - start, 30000u);
        EXPECT_LT(ClockMilliseconds() - start, 32000u);
        EXPECT_NE(sent.find(Busy + "-=Press Any Key To Continue=-"), std::string::npos) << sent;
        EXPECT_EQ(Get("wall1.SKV"), before);
        EXPECT_NE(Get("ERROR01.LOG").find("Entry Not Saved On wall1.SKV: Wall Busy"),
                  std::string::npos);
        // Creating waits the same way and makes nothing.
        if (std::string(held) == "WALLS.LCK") {
            EXPECT_NE(RunThenKey(CreateWall, "Mine\r").find(Busy), std::string::npos);
            EXPECT_EQ(Matching("Wall2.SKV").size(), 0u);
            EXPECT_EQ(Get("cmenu.ans"), "<missing>");
        }
    }
    // Once the lock is free the same keys save.
    Run(ChooseWallToWrite, SaveKeys);
    EXPECT_EQ(Get("wall1.SKV"), before + Entry('7', "Demo Caller", {"hello"}));
}

// The sysop's tool takes wall 2 down (its file and its list line) once the caller has chosen it
// and waits at the first line; then the rest of the entry is typed, then the pause key.
std::string ListAfterTakedown; // "<missing>": the list is deleted
int TakedownStage = 0;
void TakeWallTwoDownWhileWriting() {
    if (!KeyboardScriptEmpty()) return;
    if (TakedownStage == 0) {
        RemoveAny("wall2.skv");
        RemoveAny("cmenu.ans");
        if (ListAfterTakedown != "<missing>") Put("cmenu.ans", ListAfterTakedown);
        KeyboardScript("hello\r\rN\rS");
    } else if (TakedownStage == 1) {
        KeyboardScript(" ");
    }
    ++TakedownStage;
}

TEST_F(WallsTest, AWallTakenDownWhileTheCallerWritesIsNotMadeAgain) {
    const std::string two = "Two Created By: S\r\n" + Entry('1', "Old", {"old"});
    const std::string list = " 2: Two Created By: S\r\n 3: Three Created By: S\r\n";
    const struct {
        const char* What;
        std::string After;
    } cases[] = {
        {"its line dropped", " 3: Three Created By: S\r\n"},
        {"the list deleted", "<missing>"},
        {"its line only after the text's end", " 3: Three Created By: S\r\n\x1a 2: Two\r\n"},
        {"a line that only looks like it", " 3: Three Created By: S\n  2: Two\n 22: X\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Put("Wall2.SKV", two);
        Put("cmenu.ans", list);
        ListAfterTakedown = c.After;
        TakedownStage = 0;
        SetManualClockHook(TakeWallTwoDownWhileWriting);
        const std::string sent = Run(ChooseWallToWrite, "2W");
        SetManualClockHook(nullptr);
        EXPECT_EQ(TakedownStage, 2) << sent;
        EXPECT_EQ(Matching("wall2.skv").size(), 0u) << "the wall file is not made again";
        EXPECT_EQ(Get("cmenu.ans"), c.After);
        EXPECT_NE(sent.find("That Wall Was Taken Down, Your Entry Was Not Saved\r\n"
                            "-=Press Any Key To Continue=-"),
                  std::string::npos)
            << sent;
        EXPECT_NE(Get("ERROR01.LOG").find("Entry Not Saved On WALL2.SKV: Wall Taken Down"),
                  std::string::npos)
            << Get("ERROR01.LOG");
    }
    // A wall still listed at the save is written on, renamed meanwhile or not; a wall number
    // that was never listed is made with the banner as before; the main wall is never refused.
    Put("Wall2.SKV", two);
    Put("cmenu.ans", list);
    ListAfterTakedown = " 2: Renamed Created By: S\r\n";
    TakedownStage = 0;
    SetManualClockHook(TakeWallTwoDownWhileWriting);
    Run(ChooseWallToWrite, "2W");
    SetManualClockHook(nullptr);
    EXPECT_EQ(Get("wall2.skv"), Banner('7', '7') + Entry('7', "Demo Caller", {"hello"}))
        << "the file the hook removed comes back only because the wall is still listed";
    RemoveAny("cmenu.ans");
    Run(ChooseWallToWrite, "5Whello\r\rN\rS");
    EXPECT_EQ(Get("wall5.skv"), Banner('7', '7') + Entry('7', "Demo Caller", {"hello"}));
    Put("cmenu.ans", " 1: Listed By Hand Created By: S\r\n");
    Run(ChooseWallToWrite, "1Whello\r\rN\rS");
    EXPECT_EQ(Get("wall1.skv"), Banner('7', '7') + Entry('7', "Demo Caller", {"hello"}));
}

TEST_F(WallsTest, ALostCarrierOrCtrlBreakEndsALockWait) {
    HeldLock lock("WALLS.LCK");
    EndAt = ClockMilliseconds() + 5000;
    SetManualClockHook(DropCarrierLate);
    KeyboardScript(SaveKeys);
    EXPECT_EQ(HaltCodeOf(ChooseWallToWrite), 1);
    SetManualClockHook(nullptr);
    EXPECT_EQ(Get("wall1.SKV"), "<missing>");

    ResetDoorWorld();
    UseRemoteCaller(0);
    CallerInfo.MinutesLeft = 60;
    EndAt = ClockMilliseconds() + 5000;
    SetManualClockHook(BreakLate); // SIGINT and SIGTERM arrive this way
    KeyboardScript(SaveKeys);
    EXPECT_EQ(HaltCodeOf(ChooseWallToWrite), 255);
    SetManualClockHook(nullptr);
}

// A file size limit stands in for a full disk: the write stops part of the way (EFBIG).
struct FileSizeLimit {
    rlimit Old{};
    explicit FileSizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &Old);
        rlimit limit = Old;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &Old);
        std::signal(SIGXFSZ, SIG_DFL);
    }
};

TEST_F(WallsTest, AWriteThatFailsLeavesTheWallAsItWasAndIsToldAndLogged) {
    const std::string before = Banner('7', '7') + Entry('7', "Old", {"old"});
    Put("wall1.SKV", before);
    std::string sent;
    {
        FileSizeLimit full(before.size() + 20); // room for part of the entry only
        sent = RunThenKey(ChooseWallToWrite, SaveKeys);
    }
    EXPECT_EQ(Get("wall1.SKV"), before) << "no half entry";
    EXPECT_NE(sent.find(NotWritten), std::string::npos) << sent;
    EXPECT_NE(Get("ERROR01.LOG").find("Entry Not Saved On wall1.SKV: "), std::string::npos)
        << Get("ERROR01.LOG");
    // The next entry starts clean, after the old ones.
    Run(ChooseWallToWrite, SaveKeys);
    EXPECT_EQ(Get("wall1.SKV"), before + Entry('7', "Demo Caller", {"hello"}));
}

// A real full disk: a small tmpfs of the test's own (mounting needs root; skipped otherwise).
// The wall ends 20 bytes short of a page, so the entry's write stops part of the way.
TEST_F(WallsTest, AFullDiskLeavesNoHalfEntryOnTheWall) {
    fs::create_directory("disk");
    if (mount("tmpfs", "disk", "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no tmpfs of our own here: " << std::strerror(errno);
    struct Unmount {
        fs::path Back;
        ~Unmount() {
            fs::current_path(Back);
            umount2("disk", MNT_DETACH);
        }
    } unmount{work_.Dir};
    fs::current_path("disk");
    const std::string before =
        Banner('7', '7') + std::string(4096 - 20 - Banner('7', '7').size(), 'o');
    Put("wall1.SKV", before);
    {
        std::ofstream filler("filler", std::ios::binary);
        const std::string block(4096, 'f');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }
    const std::string sent = RunThenKey(ChooseWallToWrite, SaveKeys);
    EXPECT_EQ(Get("wall1.SKV"), before) << "no half entry";
    EXPECT_NE(sent.find(NotWritten), std::string::npos) << sent;
}

TEST_F(WallsTest, AnEmptyWallFileGetsItsBanner) {
    Put("WALL1.SKV", "");
    Run(ChooseWallToWrite, SaveKeys);
    EXPECT_EQ(Get("wall1.skv"), Banner('7', '7') + Entry('7', "Demo Caller", {"hello"}));
}

TEST_F(WallsTest, LinksInTheWallDirectoryAreRefusedAndShownAsMissingWalls) {
    const fs::path outside = work_.Dir / "outside";
    fs::create_directory(outside);
    Put((outside / "secret").string(), "secret text\r\n");
    fs::create_symlink(outside / "secret", "wall1.skv");
    fs::create_symlink(outside / "secret", "Wall2.SKV");
    fs::create_symlink(outside / "secret", "cmenu.ans");
    fs::create_symlink(outside / "lock", "WALLS.LCK"); // nothing there: not to be made
    const auto secret = [&] {
        std::ifstream in(outside / "secret", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };

    const std::string saved = RunThenKey(ChooseWallToWrite, SaveKeys);
    EXPECT_NE(saved.find(NotWritten), std::string::npos) << saved;
    EXPECT_EQ(secret(), "secret text\r\n");
    // The digit comes once the door waits, so the list would be shown.
    LateKeys = "2 ";
    SetManualClockHook(TypeLateKeys);
    const std::string read = Run(ChooseWallToRead, "");
    EXPECT_NE(read.find("File is Missing or Wall Dosn't Exist"), std::string::npos) << read;
    EXPECT_EQ(read.find("secret text"), std::string::npos);
    const std::string log = Get("ERROR01.LOG");
    EXPECT_NE(log.find("Wall File Refused: Wall2.SKV"), std::string::npos) << log;
    EXPECT_NE(log.find("Wall List Refused: cmenu.ans"), std::string::npos) << log;
    EXPECT_NE(log.find("Lock File Refused: WALLS.LCK"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(outside / "lock"));
}

// A link put in place of the list, then of the wall, each just after it was checked, as another
// program could swap them at any moment.
fs::path SwapTarget;
int Swaps = 0;
void SwapInLinks() {
    const char* name = Swaps++ == 0 ? "cmenu.ans" : "Wall2.SKV";
    RemoveAny(name);
    fs::create_symlink(SwapTarget, name);
}

TEST_F(WallsTest, ALinkSwappedInAfterTheCheckIsNeverShown) {
    SwapTarget = work_.Dir / "outside";
    Put(SwapTarget.string(), "secret text\r\n");
    Put("Wall2.SKV", "wall two\r\n");
    Put("cmenu.ans", " 2: Two\r\n");
    Swaps = 0;
    WallShowHook = SwapInLinks;
    LateKeys = "2 ";
    SetManualClockHook(TypeLateKeys);
    const std::string read = Run(ChooseWallToRead, "");
    WallShowHook = nullptr;
    EXPECT_EQ(Swaps, 2);
    EXPECT_EQ(read.find("secret text"), std::string::npos) << read;
    EXPECT_NE(read.find("missing file: CMENU.ANS"), std::string::npos) << read;
    EXPECT_NE(read.find("missing file: WALL2.SKV"), std::string::npos) << read;
}

// A claim cut short between making the wall file and rewriting the list.
void HaltInsideTheClaim() {
    Halt(1);
}

TEST_F(WallsTest, AClaimCutShortIsFinishedOrUndoneByTheNextNodeUnderTheLock) {
    Run(CreateWall, "First\r");
    WallClaimHook = HaltInsideTheClaim;
    KeyboardScript("Second\r");
    EXPECT_EQ(HaltCodeOf(CreateWall), 1);
    WallClaimHook = nullptr;
    EXPECT_EQ(Get("Wall3.SKV"), "Second Created By: Demo Caller\r\n");
    EXPECT_EQ(Get("cmenu.ans"), ListLine(2, "First")) << "killed before the list";

    // The next node to take the lock, to save an entry, finishes the claim.
    Run(ChooseWallToWrite, SaveKeys);
    EXPECT_EQ(Get("cmenu.ans"), ListLine(2, "First") + ListLine(3, "Second"));
    EXPECT_EQ(Get("WALLS.CLM"), "<missing>");
    EXPECT_NE(Get("ERROR01.LOG").find("Unfinished Claim Of Wall 3 Finished"), std::string::npos);

    // A claim whose wall file never got its line (a full disk, or a kill right after the
    // claim) is undone: the number is free again and the next wall takes it.
    Put("WALLS.CLM", "4");
    Put("Wall4.SKV", "Half");
    Put("CMENU.NEW", " 2: half a list");
    Run(CreateWall, "Third\r");
    EXPECT_EQ(Get("Wall4.SKV"), "Third Created By: Demo Caller\r\n");
    EXPECT_EQ(Get("cmenu.ans"),
              ListLine(2, "First") + ListLine(3, "Second") + ListLine(4, "Third"));
    EXPECT_EQ(Get("CMENU.NEW"), "<missing>");
    EXPECT_EQ(Get("WALLS.CLM"), "<missing>");
}

TEST_F(WallsTest, ACreateThatCannotBeWrittenClaimsNothing) {
    Put("cmenu.ans", std::string(2000, '=') + "\r\n"); // room for the log under the limit
    Run(CreateWall, "First\r");
    const std::string list = Get("cmenu.ans");
    std::string sent;
    {
        FileSizeLimit full(list.size() + 5); // the list cannot grow by a line
        sent = RunThenKey(CreateWall, "Second\r");
    }
    EXPECT_NE(sent.find(NotWritten), std::string::npos) << sent;
    EXPECT_EQ(Get("cmenu.ans"), list);
    EXPECT_EQ(Matching("Wall3.SKV").size(), 0u) << "the number stays free";
    EXPECT_EQ(Get("CMENU.NEW"), "<missing>");
    EXPECT_EQ(Get("WALLS.CLM"), "<missing>");
    EXPECT_NE(Get("ERROR01.LOG").find("Wall Not Created Wall3.SKV: "), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Clearing

TEST_F(WallsTest, ClearWallMenuDeletesOnlyWallAnsAndEndsNormally) {
    const struct {
        const char* Keys;
        int Code; // -1: back to the menu
        bool WallAnsLeft;
    } cases[] = {
        {"c", 0, false}, {"xC", 0, false}, {"r", -1, true}, {"q", 0, true}, {"zQ", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Keys);
        Put("wall.ans", "old wall");
        Put("Wall1.SKV", "one");
        Put("Wall0.SKV", "ten");
        Put("cmenu.ans", "list");
        KeyboardUseScript();
        KeyboardScript(c.Keys);
        EXPECT_EQ(HaltCodeOf(ClearWallMenu), c.Code);
        EXPECT_EQ(!Matching("wall.ans").empty(), c.WallAnsLeft);
        EXPECT_EQ(Get("Wall1.SKV"), "one");
        EXPECT_EQ(Get("Wall0.SKV"), "ten");
        EXPECT_EQ(Get("cmenu.ans"), "list");
    }
    // A second clear finds no file and still ends normally.
    KeyboardScript("c");
    EXPECT_EQ(HaltCodeOf(ClearWallMenu), 0);
}

} // namespace
