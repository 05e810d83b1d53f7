// build/skorcfg on the sysop's pseudo-terminal: the form as the sysop sees it, and skoriv.cfg as
// it lands on disk.
#include <sys/stat.h>

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/support/harness.h"

namespace {

// Drives the setup program through a pseudo-terminal and checks both what its screen shows and
// what it leaves in a fresh temporary directory. Before typing an answer, the form tests wait
// until the cell where the question starts takes the attribute 0x0B, so keys go out only when that
// question is being asked. Once the program has exited, the directory listing, the file's bytes
// and its mode are compared. The cases cover a full form, a replaced file, a write that fails and
// a terminal that goes away.
LaunchOptions At(const std::string& program, const std::string& dir) {
    LaunchOptions o;
    o.Program = program;
    o.WorkDir = dir;
    return o;
}

constexpr int Timeout = 10000;

// Sorted because readdir gives names in no fixed order. A directory that cannot be opened gives an
// empty list, just as an empty one does.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Screen columns count from 1 and the string from 0: Cells(s, 3, 7, 1) takes index 6 of row 3.
std::string Cells(const TextScreen& s, int row, int from, int count) {
    return ScreenRowText(s, row).substr(std::size_t(from - 1), std::size_t(count));
}

// Takes the column before the row, the reverse of the position ScreenAttrAt expects: (p, 15, 9,
// ...) is row 9, column 15.
bool AttrBecomes(DoorProcess& p, int column, int row, uint8_t attr) {
    return WaitFor(
        p,
        [&] {
            return ScreenAttrAt(p.Sysop, {row, column}) == attr;
        },
        Timeout);
}

} // namespace

// A whole session: every question highlighted while asked, the echo, the password stars, and
// the file's exact bytes and mode.
TEST(SetupProgram, AnswersTheFormAndWritesTheFile) {
    std::string dir = MakeTempDir();
    DoorProcess p;
    ASSERT_TRUE(Launch(At(BuildPath("skorcfg"), dir), p));

    ASSERT_TRUE(WaitForSysopText(p, "Configuration program for Sko-Ri-V Wall 1.10", Timeout))
        << ScreenDump(p.Sysop);
    EXPECT_TRUE(ScreenContains(p.Sysop, "Password (Must be Capitalize):")) << ScreenDump(p.Sysop);
    EXPECT_EQ(Cells(p.Sysop, 3, 7, 1), "\xC9");
    EXPECT_EQ(Cells(p.Sysop, 21, 73, 1), "\xBC");
    ASSERT_TRUE(AttrBecomes(p, 15, 9, 0x0B)) << "sysop name not highlighted";

    SendSysopKeys(p, "Jo Sysopx\x7f");
    ASSERT_TRUE(WaitForSysopText(p,
                                 "What is the SysOps Name?\xC1"
                                 "Jo Sysop ",
                                 Timeout))
        << ScreenDump(p.Sysop);
    // The question has 24 characters from column 15, so the \xC1 stands in column 39 and the
    // answer starts in column 40.
    EXPECT_EQ(ScreenAttrAt(p.Sysop, {9, 40}), 0x1F);
    SendSysopKeys(p, "\r");
    ASSERT_TRUE(AttrBecomes(p, 15, 11, 0x0B)) << ScreenDump(p.Sysop);
    EXPECT_EQ(ScreenAttrAt(p.Sysop, {9, 15}), 0x03);

    SendSysopKeys(p, "The Wall BBS\r");
    ASSERT_TRUE(AttrBecomes(p, 15, 13, 0x0B)) << ScreenDump(p.Sysop);
    SendSysopKeys(p, "y");
    // The form first shows "Capitalize):" and after Y "Capitalized):", so this text cannot match
    // what was on the screen before the key.
    ASSERT_TRUE(WaitForSysopText(p, "Password (Must be Capitalized):", Timeout))
        << ScreenDump(p.Sysop);
    EXPECT_EQ(Cells(p.Sysop, 13, 63, 1), "Y");
    EXPECT_EQ(ScreenAttrAt(p.Sysop, {15, 15}), 0x0B);

    SendSysopKeys(p, "secret");
    ASSERT_TRUE(WaitForSysopText(p, "Capitalized): ******", Timeout)) << ScreenDump(p.Sysop);
    EXPECT_FALSE(ScreenContains(p.Sysop, "secret"));
    SendSysopKeys(p, "\r");
    ASSERT_EQ(WaitForExit(p, Timeout), 0) << ScreenDump(p.Sysop);
    EXPECT_FALSE(ScreenContains(p.Sysop, "What is the")) << "screen not cleared";

    ASSERT_EQ(Entries(dir), std::vector<std::string>{"SKORIV.CFG"});
    EXPECT_EQ(ReadFile(dir + "/SKORIV.CFG"), "Jo Sysop\r\nThe Wall BBS\r\nY\r\nSECRET\r\n");
    struct stat st {};
    ASSERT_EQ(stat((dir + "/SKORIV.CFG").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    RemoveTree(dir);
}

// Any key but Y gives an empty password line; a second run replaces the first file, whatever
// the case of its name.
TEST(SetupProgram, OtherKeysAskNoPasswordAndReplaceTheFile) {
    std::string dir = MakeTempDir();
    // The small-letter name and the wider mode are there to be noticed: the name must survive the
    // replacement and the mode must become 0600.
    WriteFile(dir + "/skoriv.cfg", "Old\r\nOld\r\nY\r\nOLD\r\n");
    chmod((dir + "/skoriv.cfg").c_str(), 0644);
    for (const char* key : {"N", "q"}) {
        SCOPED_TRACE(key);
        DoorProcess p;
        ASSERT_TRUE(Launch(At(BuildPath("skorcfg"), dir), p));
        ASSERT_TRUE(AttrBecomes(p, 15, 9, 0x0B)) << ScreenDump(p.Sysop);
        SendSysopKeys(p, "A Sysop name longer than the field\r");
        ASSERT_TRUE(AttrBecomes(p, 15, 11, 0x0B)) << ScreenDump(p.Sysop);
        // All 34 typed characters are echoed, but the file below keeps only the first 26, up to
        // the t of "the".
        EXPECT_EQ(Cells(p.Sysop, 9, 40, 34), "A Sysop name longer than the field");
        SendSysopKeys(p, "BBS\r");
        ASSERT_TRUE(AttrBecomes(p, 15, 13, 0x0B)) << ScreenDump(p.Sysop);
        SendSysopKeys(p, key);
        ASSERT_EQ(WaitForExit(p, Timeout), 0) << ScreenDump(p.Sysop);
        EXPECT_FALSE(ScreenContains(p.Sysop, "Password (Must be Capitalized):"));

        ASSERT_EQ(Entries(dir), std::vector<std::string>{"skoriv.cfg"});
        const std::string line3 = std::string(1, char(toupper(key[0])));
        EXPECT_EQ(ReadFile(dir + "/skoriv.cfg"),
                  "A Sysop name longer than t\r\nBBS\r\n" + line3 + "\r\n\r\n");
        struct stat st {};
        ASSERT_EQ(stat((dir + "/skoriv.cfg").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    RemoveTree(dir);
}

// A file that cannot be put in place: one line on standard error naming it, a non-zero exit,
// the terminal back to normal.
TEST(SetupProgram, AFailedWriteNamesTheFile) {
    std::string dir = MakeTempDir();
    // A directory with something in it cannot be replaced by a file, whatever the user's rights,
    // so the write fails even when the tests run as root.
    mkdir((dir + "/SKORIV.CFG").c_str(), 0755);
    WriteFile(dir + "/SKORIV.CFG/keep", "x");
    DoorProcess p;
    ASSERT_TRUE(Launch(At(BuildPath("skorcfg"), dir), p));
    ASSERT_TRUE(AttrBecomes(p, 15, 9, 0x0B)) << ScreenDump(p.Sysop);
    SendSysopKeys(p, "S\rB\rn");
    int code = WaitForExit(p, Timeout);
    EXPECT_NE(code, 0);
    // WaitForExit returns -1 for a program it had to kill, which the check for a non-zero code
    // alone would accept.
    EXPECT_NE(code, -1);
    EXPECT_NE(p.SysopBytes.find("skorcfg: cannot write " + dir + "/SKORIV.CFG ("),
              std::string::npos)
        << p.SysopBytes;
    termios settings{};
    ASSERT_TRUE(SysopTerminalSettings(p, settings));
    EXPECT_NE(settings.c_lflag & ICANON, 0u) << "terminal left in raw mode";
    EXPECT_EQ(Entries(dir), std::vector<std::string>{"SKORIV.CFG"});
    RemoveTree(dir);
}

TEST(SetupProgram, AHungUpTerminalEndsTheFormWithoutAFile) {
    const std::string dir = MakeTempDir();
    DoorProcess p;
    ASSERT_TRUE(Launch(At(BuildPath("skorcfg"), dir), p));
    ASSERT_TRUE(WaitForSysopText(p, "What is the SysOps Name?", Timeout)) << ScreenDump(p.Sysop);
    SendSysopKeys(p, "Half an answ");
    // The terminal goes away: the pseudo-terminal's master closes and the program gets SIGHUP.
    if (p.SysopInFd != p.SysopFd) close(p.SysopInFd);
    close(p.SysopFd);
    // Cleared so that WaitForExit and the destructor do not read or close these numbers again,
    // which may by then belong to other files.
    p.SysopFd = p.SysopInFd = -1;
    EXPECT_EQ(WaitForExit(p, Timeout), 1);
    EXPECT_EQ(Entries(dir), std::vector<std::string>{});
    RemoveTree(dir);
}
