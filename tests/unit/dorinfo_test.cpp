// DORINFO1.DEF intake, the text operations and ValidDir, on fixture files in a temporary
// directory that each test works in.
#include "door/callerinfo.h"
#include "door/dorinfo.h"
#include "door/fileops.h"
#include "door/output.h"
#include "door/text.h"
#include "platform/clock.h"
#include "platform/halt.h"
#include "platform/screen.h"
#include "unit/support/door_fixture.h"
#include "unit/support/screen_text.h"
#include "unit/support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The door works in a fresh directory; the process's own directory comes back afterwards.
class DropFileTest : public DoorFixture {
  protected:
    // The base fixture sets up first, and the assertion makes a failed directory fatal, so no test
    // body runs against whatever directory the process started in.
    void SetUp() override {
        DoorFixture::SetUp();
        ASSERT_TRUE(work_.Make("skoriv-dorinfo"));
    }
    // Teardown runs in the reverse order of SetUp: the work directory goes while the base fixture
    // is still in place.
    void TearDown() override {
        work_.Remove();
        DoorFixture::TearDown();
    }
    // Binary mode keeps CR, NUL and Ctrl-Z bytes exactly as given. The temporary stream closes at
    // the end of the statement, so the file is complete before GetDorinfo opens it, and a second
    // write under the same name replaces the first.
    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(work_.Dir / name, std::ios::binary) << bytes;
    }
    // Twelve lines ended by CR LF, from a set of lines with a few replaced.
    static std::string DropFile(std::vector<std::string> lines) {
        std::string s;
        for (const std::string& l : lines)
            s += l + "\r\n";
        return s;
    }
    // The cases below replace these by 1-based number: 1 is the board, 2 and 3 the sysop's names,
    // 4 the port, 5 the speed, 7 and 8 the caller's names, 9 the place, 10 the graphics, 11 the
    // security level and 12 the minutes.
    static std::vector<std::string> TypicalLines() {
        // clang-format off
        return {"The Wall BBS", "JOHN",  "SYSOP", "COM2",   "2400 BAUD,N,8,1", "0",
                "Mary",         "Smith", "Paris", "1",      "100",             "45"};
        // clang-format on
    }
    TempWorkDir work_;
};

// One row of the table test. Empty Lines means the typical file unchanged. Before may be null, but
// Check is called without a test and must be set.
struct DropCase {
    const char* Name;
    std::vector<std::pair<int, std::string>> Lines; // 1-based line number, its new text
    std::function<void()> Before;                   // CallerInfo set up before the read
    std::function<void()> Check;
};

} // namespace

TEST_F(DropFileTest, FillsCallerInfoByTheTable) {
    // clang-format off
    const std::vector<DropCase> cases = {
        {"COM2 with graphics 1 is remote on the second port", {}, nullptr,
         [] {
             EXPECT_FALSE(CallerInfo.LocalMode);
             // Ports are stored from zero: COM1 gives 0, COM2 gives 1 and COM4 gives 3.
             EXPECT_EQ(CallerInfo.ComPort, 1);
             EXPECT_EQ(CallerInfo.GraphicsMode, 1);
         }},
        {"COM0 is local", {{4, "COM0"}}, [] { CallerInfo.ComPort = 2; },
         [] {
             EXPECT_TRUE(CallerInfo.LocalMode);
             // COM0 switches to local mode only. The 2 set beforehand shows that the port is not
             // touched.
             EXPECT_EQ(CallerInfo.ComPort, 2);
         }},
        {"COM0 is looked for before COM1", {{4, "COM1 COM0"}}, nullptr,
         [] { EXPECT_TRUE(CallerInfo.LocalMode); }},
        {"COM1 is looked for before COM3", {{4, "COM3 or COM1"}}, nullptr,
         [] {
             // The order of the search decides, not the place in the text: COM3 stands first in
             // the line, yet COM1 is found and gives port 0.
             EXPECT_FALSE(CallerInfo.LocalMode);
             EXPECT_EQ(CallerInfo.ComPort, 0);
         }},
        {"COM inside a longer text counts", {{4, "port=COM4:"}}, nullptr,
         [] { EXPECT_EQ(CallerInfo.ComPort, 3); }},
        {"no COM text keeps what was there", {{4, "com2 TELNET"}},
         [] {
             // The search heeds case, so "com2" is no match. Both values differ from what a match
             // or a fresh start would leave: a match would give port 1, and a reset leaves
             // LocalMode true.
             CallerInfo.LocalMode = false;
             CallerInfo.ComPort = 2;
         },
         [] {
             EXPECT_FALSE(CallerInfo.LocalMode);
             EXPECT_EQ(CallerInfo.ComPort, 2);
         }},
        {"graphics line exactly 0 is plain text", {{10, "0"}}, nullptr,
         [] { EXPECT_EQ(CallerInfo.GraphicsMode, 0); }},
        {"graphics line 00 is not 0", {{10, "00"}}, nullptr,
         [] { EXPECT_EQ(CallerInfo.GraphicsMode, 1); }},
        {"every line is trimmed", {{7, "   Mary  "}, {8, "  Smith "}, {9, "  Paris  "}, {10, " 0 "}},
         nullptr,
         [] {
             EXPECT_EQ(CallerInfo.UserFirstName, "Mary");
             EXPECT_EQ(CallerInfo.UserName, "Mary Smith");
             EXPECT_EQ(CallerInfo.UserLocation, "Paris");
             // Trimming comes before the comparison with "0", so " 0 " still means plain text,
             // while "00" in the case above does not.
             EXPECT_EQ(CallerInfo.GraphicsMode, 0);
         }},
        {"minutes with blanks around", {{12, "  30  "}}, nullptr,
         [] { EXPECT_EQ(CallerInfo.MinutesLeft, 30); }},
        {"minutes followed by a word", {{12, "30 minutes"}}, nullptr,
         [] { EXPECT_EQ(CallerInfo.MinutesLeft, 0); }},
        {"signed numbers", {{11, "+7"}, {12, "-3"}}, nullptr,
         [] {
             EXPECT_EQ(CallerInfo.SecurityLevel, 7);
             EXPECT_EQ(CallerInfo.MinutesLeft, -3);
         }},
        {"numbers past their field are held at its end", {{11, "70000"}, {12, "99999"}}, nullptr,
         [] {
             // Values are clamped, not wrapped: 70000 stops at the top of an unsigned 16-bit
             // number and 99999 at the top of a signed one. Wrapping would turn 70000 into 4464.
             EXPECT_EQ(CallerInfo.SecurityLevel, 65535);
             EXPECT_EQ(CallerInfo.MinutesLeft, 32767);
         }},
        {"line 1 in capitals, names proper-cased",
         {{1, "the wall bbs"}, {2, "JOHN"}, {3, "SMITH-JONES"}, {7, "mary ann"}, {8, "O'BRIEN"}},
         nullptr,
         [] {
             EXPECT_EQ(CallerInfo.BbsName, "THE WALL BBS");
             EXPECT_EQ(CallerInfo.SysopName, "John Smith-Jones");
             EXPECT_EQ(CallerInfo.UserName, "Mary Ann O'brien");
             EXPECT_EQ(CallerInfo.UserFirstName, "mary ann");  // taken as it stands
         }},
        {"one-word names get no trailing blank", {{3, ""}, {7, "CHER"}, {8, ""}}, nullptr,
         [] {
             EXPECT_EQ(CallerInfo.SysopName, "John");
             EXPECT_EQ(CallerInfo.UserName, "Cher");
         }},
        {"texts are cut to their fields",
         {{5, std::string(40, '9')}, {7, std::string(30, 'a')}, {8, std::string(30, 'b')}},
         nullptr,
         [] {
             EXPECT_EQ(CallerInfo.BaudText, std::string(35, '9'));
             // The names are joined first and cut afterwards: 30 letters, one blank and the first
             // 4 letters of the last name make 35.
             EXPECT_EQ(CallerInfo.UserName, "A" + std::string(29, 'a') + " B" + "bbb");
         }},
        {"control characters never reach the texts",
         {{1, "Evil\x1b[2J BBS"}, {7, "Bad\x07"}, {8, "Na\x1bme"}, {9, "Here\x7f"}}, nullptr,
         [] {
             // Only the ESC byte is dropped. The printable rest of the sequence, "[2J", stays as
             // harmless text.
             EXPECT_EQ(CallerInfo.BbsName, "EVIL[2J BBS");
             EXPECT_EQ(CallerInfo.UserFirstName, "Bad");
             EXPECT_EQ(CallerInfo.UserName, "Bad Name");
             EXPECT_EQ(CallerInfo.UserLocation, "Here");
         }},
    };
    // clang-format on
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from fresh globals, so nothing read by the case before can satisfy its
        // checks. Before has to run after this reset, or its presets would be lost.
        ResetDoorWorld();
        std::vector<std::string> lines = TypicalLines();
        for (const auto& [n, text] : c.Lines)
            lines[std::size_t(n - 1)] = text;
        Write("DORINFO1.DEF", DropFile(lines));
        if (c.Before) c.Before();
        // HaltCodeOf gives -1 when the call returns without halting, so every case in the table
        // must be read to the end.
        EXPECT_EQ(HaltCodeOf(GetDorinfo), -1);
        c.Check();
    }
}

TEST_F(DropFileTest, TypicalFileFillsEveryField) {
    Write("DORINFO1.DEF", DropFile(TypicalLines()));
    ASSERT_EQ(HaltCodeOf(GetDorinfo), -1);
    EXPECT_EQ(CallerInfo.BbsName, "THE WALL BBS");
    EXPECT_EQ(CallerInfo.SysopName, "John Sysop");
    EXPECT_EQ(CallerInfo.BaudText, "2400 BAUD,N,8,1");
    EXPECT_EQ(CallerInfo.UserFirstName, "Mary");
    EXPECT_EQ(CallerInfo.UserName, "Mary Smith");
    EXPECT_EQ(CallerInfo.UserLocation, "Paris");
    EXPECT_EQ(CallerInfo.SecurityLevel, 100);
    EXPECT_EQ(CallerInfo.MinutesLeft, 45);
    // The intake itself shows nothing.
    EXPECT_EQ(ScreenText().find_first_not_of(" \n"), std::string::npos);
}

TEST_F(DropFileTest, MissingLinesReadAsEmpty) {
    // The name is in lower case here and in capitals elsewhere: the file must be found either way,
    // even where the file system heeds case.
    Write("dorinfo1.def", "Short BBS\r\nAl\r\n");
    CallerInfo.MinutesLeft = 5;
    ASSERT_EQ(HaltCodeOf(GetDorinfo), -1);
    EXPECT_EQ(CallerInfo.BbsName, "SHORT BBS");
    EXPECT_EQ(CallerInfo.SysopName, "Al");
    EXPECT_EQ(CallerInfo.UserName, "");
    EXPECT_EQ(CallerInfo.UserLocation, "");
    EXPECT_EQ(CallerInfo.BaudText, "");
    EXPECT_EQ(CallerInfo.SecurityLevel, 0);
    EXPECT_EQ(CallerInfo.MinutesLeft, 0);
    EXPECT_EQ(CallerInfo.GraphicsMode, 1);
    EXPECT_TRUE(CallerInfo.LocalMode);
}

TEST_F(DropFileTest, MissingFileEndsWithExitCode4) {
    EXPECT_EQ(HaltCodeOf(GetDorinfo), 4);
    // A missing file is a deliberate halt. The flag stays false, unlike in the run-time error test
    // further down.
    EXPECT_FALSE(ErrorAddrSet);
}

TEST_F(DropFileTest, DebugLogTracesTheIntake) {
    CallerInfo.DebugLog = true;
    // The log's name is appended to ProgramDir, hence the slash at the end. Both runs write to the
    // same log: the first finds no file, the second reads one.
    CallerInfo.ProgramDir = work_.Dir.string() + "/";
    EXPECT_EQ(HaltCodeOf(GetDorinfo), 4);
    Write("DORINFO1.DEF", DropFile(TypicalLines()));
    EXPECT_EQ(HaltCodeOf(GetDorinfo), -1);

    // Read as binary, each line keeps its CR after getline takes the LF away, which is why the
    // expected texts end in one.
    std::ifstream log(work_.Dir / "DEBUG01.KZD", std::ios::binary);
    std::vector<std::string> lines;
    for (std::string l; std::getline(log, l);)
        lines.push_back(l);
    // Our messages, in order, each at the end of its line (other modules may log in between).
    const std::vector<std::string> expected = {"   Searching For dorinfo1.def\r",
                                               "   Could not find dorinfo1.def\r",
                                               "   Searching For dorinfo1.def\r",
                                               "   Reading Dorinfo\r",
                                               "   Message name = \r",
                                               "   GetDorinfo completed successfully!\r"};
    // Counts the expected messages met so far. Foreign lines are passed over, but a message that
    // is absent or out of order stops the count short of the full number. The bound is tested
    // before the index is used.
    std::size_t next = 0;
    for (const std::string& l : lines)
        if (next < expected.size() && l.ends_with(expected[next])) next++;
    EXPECT_EQ(next, expected.size()) << "log was:\n"
                                     << [&] {
                                            std::string all;
                                            for (const std::string& l : lines)
                                                all += l + "\n";
                                            return all;
                                        }();
}

// Files no BBS writes: read by the rules, never a crash.
TEST_F(DropFileTest, HostileFilesAreReadByTheRules) {
    struct Hostile {
        const char* Name;
        std::string Bytes;
        std::function<void()> Check;
    };
    std::string binary;
    // 131 is odd, so every 256 steps run through all byte values once, NUL, CR, LF and Ctrl-Z
    // among them. The 4096 bytes are the same on each run.
    for (int i = 0; i < 4096; i++)
        binary += char((i * 131 + 7) & 0xFF);
    const std::vector<Hostile> cases = {
        {"empty", "", [] { EXPECT_EQ(CallerInfo.GraphicsMode, 1); }},
        {"no line ends", "JUST ONE LINE", [] { EXPECT_EQ(CallerInfo.BbsName, "JUST ONE LINE"); }},
        {"a line of 100 000 characters", std::string(100000, 'x') + "\r\nSYSOP\r\n",
         [] {
             EXPECT_EQ(CallerInfo.BbsName, std::string(255, 'X'));
             EXPECT_EQ(CallerInfo.SysopName, "Sysop");
         }},
        {"Ctrl-Z ends the file",
         "BBS\r\nAL\r\x1a"
         "BOB\r\nCOM2\r\n",
         [] {
             EXPECT_EQ(CallerInfo.SysopName, "Al");
             EXPECT_TRUE(CallerInfo.LocalMode);
         }},
        {"NUL bytes", std::string("B\0B\r\n\0\r\n", 8),
         [] { EXPECT_EQ(CallerInfo.BbsName, "BB"); }},
        {"binary", binary, [] {}},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.Name);
        ResetDoorWorld();
        Write("DORINFO1.DEF", c.Bytes);
        EXPECT_EQ(HaltCodeOf(GetDorinfo), -1);
        // These limits hold for whatever the bytes were. For the binary case, whose Check is
        // empty, they and the halt code are the whole test.
        EXPECT_LE(CallerInfo.UserName.size(), 35u);
        EXPECT_LE(CallerInfo.ComPort, 3);
        c.Check();
    }
}

TEST_F(DropFileTest, DirectoryInPlaceOfTheFileIsARunTimeError) {
    fs::create_directory(work_.Dir / "DORINFO1.DEF");
    EXPECT_NE(HaltCodeOf(GetDorinfo), -1);
    // The exact code is left open. The flag is what separates this from the plain halt for a
    // missing file.
    EXPECT_TRUE(ErrorAddrSet);
}

TEST(TextOperations, ProperCase) {
    // A capital follows the start, a blank or a hyphen. An apostrophe or a digit starts no new
    // word, so "123abc" keeps its small a, and a byte above ASCII counts as the first character,
    // so the B after it is lowered.
    const std::pair<const char*, const char*> cases[] = {
        {"JOHN SMITH-JONES", "John Smith-Jones"},
        {"o'brien", "O'brien"},
        {"mary ann", "Mary Ann"},
        {"mIxEd cAsE", "Mixed Case"},
        {" leading", " Leading"},
        {"a--b", "A--B"},
        {"123abc ABC", "123abc Abc"},
        {"\x8e"
         "BC",
         "\x8e"
         "bc"}, // CP437 letters are left alone
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(ProperCase(in), out) << in;
}

TEST(TextOperations, CaseTrimAndNumbers) {
    EXPECT_EQ(UpperCaseText("abc xyz-09{}\x84"), "ABC XYZ-09{}\x84");
    EXPECT_EQ(TrimLeading("  a b  "), "a b  ");
    EXPECT_EQ(TrimTrailing("  a b  "), "  a b");
    EXPECT_EQ(TrimLeading("   "), "");
    EXPECT_EQ(TrimTrailing("   "), "");
    EXPECT_EQ(TrimTrailing("\ta\t"), "\ta\t"); // only blanks are trimmed
    EXPECT_EQ(IntToText(0), "0");
    // Written as a subtraction because 2147483648 does not fit an int, so the literal with a minus
    // sign would have a wider type.
    EXPECT_EQ(IntToText(-2147483647 - 1), "-2147483648");
    EXPECT_EQ(IntToText(2147483647), "2147483647");

    // Leading blanks and one sign are allowed, but any other stray character, even a trailing
    // blank, makes the whole text 0. Minutes of "  30  " still read as 30 above because GetDorinfo
    // trims its lines first.
    const std::pair<const char*, int64_t> numbers[] = {
        {"42", 42},
        {"  42", 42},
        {"-42", -42},
        {"+42", 42},
        {"", 0},
        {"-", 0},
        {"4 2", 0},
        {"42 ", 0},
        {"x42", 0},
        {"--4", 0},
        {"007", 7},
        {"99999999999999999999999999", 1000},
        {"-99999999999999999999", -1000},
    };
    // The range is narrow so that the clamp shows: the 26 nines exceed even 64 bits and must still
    // end at 1000.
    for (const auto& [text, value] : numbers)
        EXPECT_EQ(DropFileNumber(text, -1000, 1000), value) << '"' << text << '"';
}

TEST_F(DropFileTest, ValidDirProvesTheDirectory) {
    fs::create_directory(work_.Dir / "sub");
    const std::string sub = (work_.Dir / "sub").string();
    const std::string sep(1, PathSeparator); // a backslash on Windows
    EXPECT_EQ(ValidDir(sub), sub + sep);
    // Exactly one separator comes back, whether or not the text had one, and a relative path stays
    // relative.
    EXPECT_EQ(ValidDir(sub + "/"), sub + sep);
    EXPECT_EQ(ValidDir("sub"), "sub" + sep);
    EXPECT_EQ(ValidDir("/"), "/");
    EXPECT_EQ(ValidDir(""), sep);
    EXPECT_EQ(ValidDir("./"), "." + sep);
    EXPECT_EQ(fs::current_path(), work_.Dir); // it changes back
}

TEST_F(DropFileTest, ValidDirEndsWithExitCode6OnAMissingDirectory) {
    const std::string missing = (work_.Dir / "nowhere").string();
    CallerInfo.GraphicsMode = 1; // colours are shown to ANSI callers only
    Output.CurForeground = 7;    // as the screen stands: grey, so white must be asked for
    // The clock is compared for exact equality here and below, so the test relies on one that
    // moves only when the door waits.
    uint64_t before = ClockMilliseconds();
    EXPECT_EQ(HaltCodeOf([&] { ValidDir(missing + "/"); }), 6);
    EXPECT_EQ(ClockMilliseconds(), before); // no pause without the debug log
    EXPECT_EQ(fs::current_path(), work_.Dir);

    const std::string screen = ScreenText();
    std::size_t message = screen.find("A Directory Change error has occured trying to locate");
    ASSERT_NE(message, std::string::npos) << screen;
    // The search starts at the message, so the path must appear after it. Both positions are
    // asserted before the row arithmetic, where npos would give a nonsense row.
    std::size_t shown = screen.find(missing, message);
    ASSERT_NE(shown, std::string::npos) << screen;
    EXPECT_EQ(screen.find(missing + "/"), std::string::npos); // shown without its separator
    // White on black, then the directory in light green.
    int messageRow = int(message / 81) + 1, dirRow = int(shown / 81) + 1;
    // A screen row is 80 characters and a line end, 81 in the text, so offset 162 falls on row 3,
    // counted from 1.
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {messageRow, 1}), 0x0F);
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {dirRow, 1}), 0x0A);

    CallerInfo.DebugLog = true;
    CallerInfo.ProgramDir = work_.Dir.string() + "/";
    // The clock is taken again because this second halt, now with the debug log on, must add a
    // pause of its own.
    before = ClockMilliseconds();
    EXPECT_EQ(HaltCodeOf([&] { ValidDir(missing); }), 6);
    EXPECT_EQ(ClockMilliseconds() - before, 2000u);
}
