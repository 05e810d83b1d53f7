// The setup program in process: the form as the sysop's screen shows it, the questions on a
// scripted keyboard, and skoriv.cfg as it lands on disk.
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "setup/setupform.h"
#include "unit/support/door_fixture.h"
#include "unit/support/temp_dir.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs the setup program's functions inside the test process, with a scripted keyboard for input
// and the in-memory LocalScreen and a temporary directory for output. Tests queue their keys
// before calling a question or the whole program, then compare the screen cells, the returned
// answers or the files left behind. Screen, keyboard and error state are shared globals, so a test
// that loops over cases with keys calls ResetDoorWorld before each one. WriteConfig is given no
// path and the tests look for its file in work_.Dir, so that directory has to be the current one.
class SetupTest : public DoorFixture {
  protected:
    // The base fixture goes first, and TearDown undoes the two in reverse. A fatal failure here
    // makes GoogleTest skip the test body, so no test writes its files outside the temporary
    // directory.
    void SetUp() override {
        DoorFixture::SetUp();
        ASSERT_TRUE(work_.Make("skoriv-setup"));
    }
    void TearDown() override {
        work_.Remove();
        DoorFixture::TearDown();
    }
    void Write(const std::string& name, const std::string& bytes) {
        // Binary mode keeps the CR LF pairs as given. The stream is a temporary, closed at the end
        // of the statement, so the bytes are in the file before the caller goes on.
        std::ofstream(work_.Dir / name, std::ios::binary) << bytes;
    }
    // A file that can't be opened reads as an empty string, the same as an empty file, so a test
    // that expects content also proves that the file exists.
    std::string Read(const std::string& name) {
        std::ifstream in(work_.Dir / name, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::vector<std::string> Entries() {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(work_.Dir))
            names.push_back(e.path().filename());
        // directory_iterator promises no order, so the names are sorted to compare with a fixed
        // list. Sorting is by byte value: "SKORIV.CFG" comes before "victim".
        std::sort(names.begin(), names.end());
        return names;
    }
    unsigned Mode(const std::string& name) {
        // Zeroed first, so a failed stat gives mode 0 besides the reported failure. The mask at
        // the end drops the file type and leaves the permission bits.
        struct stat st {};
        EXPECT_EQ(stat((work_.Dir / name).c_str(), &st), 0);
        return st.st_mode & 0777;
    }
    TempWorkDir work_;
};

// Columns count from 1 and both ends are included: Cells(13, 64, 67) takes substr(63, 4).
std::string Cells(int row, int from, int to) {
    return ScreenRowText(LocalScreen, row)
        .substr(std::size_t(from - 1), std::size_t(to - from + 1));
}

// The std::string fill constructor repeats one character; the wall's pattern repeats in pairs.
std::string Repeat(const std::string& s, int n) {
    std::string r;
    for (int i = 0; i < n; i++)
        r += s;
    return r;
}

// A frame row as the form describes it: the three box sides, the wall's 55 characters, the sides.
std::string FramedWall(const std::string& wall) {
    // Twelve characters come before the wall, so it covers columns 13 to 67, and the six after it
    // plus seven blanks make up 80. Character i of the wall, counted from 0, is therefore at
    // column 13 + i, which is how these strings relate to the columns used in the other tests.
    return "      \xBA \xB3 \xB3 " + wall + " \xB3 \xB3 \xBA" + std::string(7, ' ');
}

} // namespace

TEST_F(SetupTest, FormRowsHoldTheirCharacters) {
    DrawSetupScreen();
    // Both patterns are 1 + 26 * 2 + 2 = 55 characters and differ in which byte of the pair comes
    // first. In the table below, some literals are split after a hex escape because the escape
    // would otherwise swallow following letters that are hex digits, as the C of "Configuration"
    // is.
    const std::string odd = "\xC3" + Repeat("\xC2\xC1", 26) + "\xC2\xB4";
    const std::string even = "\xC3" + Repeat("\xC1\xC2", 26) + "\xC1\xB4";
    // clang-format off
    const std::pair<int, std::string> rows[] = {
        {3, "      \xC9" + std::string(65, '\xCD') + "\xBB" + std::string(7, ' ')},
        {4, "      \xBA \xDA" + std::string(61, '\xC4') + "\xBF \xBA" + std::string(7, ' ')},
        {5, "      \xBA \xB3 \xDA" + std::string(57, '\xC4') + "\xBF \xB3 \xBA" + std::string(7, ' ')},
        {6, FramedWall("\xDA" + Repeat("\xC4\xC2", 26) + "\xC4\xBF")},
        {7, FramedWall("\xC3\xC2" "Configuration program for Sko-Ri-V Wall 1.10"
                       "\xC1\xC2\xC1\xC2\xC1\xC2\xC1\xC2\xB4")},
        {8, FramedWall(even)},
        {9, FramedWall("\xC3\xC2" "What is the SysOps Name?" "\xC1" + std::string(26, ' ') +
                       "\xC2\xB4")},
        {10, FramedWall(even)},
        {11, FramedWall("\xC3\xC2" "What is the BBS Name?" "\xC2" + std::string(29, ' ') +
                        "\xC2\xB4")},
        {13, FramedWall("\xC3\xC2" "Would you like a password before entering Y/N?:" "\xC2 "
                        "\xC2\xC1\xC2\xB4")},
        {15, FramedWall("\xC3\xC2" "Password (Must be Capitalize):" "\xC1" + std::string(20, ' ') +
                        "\xC2\xB4")},
        {16, FramedWall(even)},
        {17, FramedWall(odd)},
        {18, FramedWall("\xC0" + Repeat("\xC1\xC4", 26) + "\xC1\xD9")},
        {19, "      \xBA \xB3 \xC0" + std::string(57, '\xC4') + "\xD9 \xB3 \xBA" + std::string(7, ' ')},
        {20, "      \xBA \xC0" + std::string(61, '\xC4') + "\xD9 \xBA" + std::string(7, ' ')},
        {21, "      \xC8" + std::string(65, '\xCD') + "\xBC" + std::string(7, ' ')},
    };
    // clang-format on
    for (const auto& [row, text] : rows)
        EXPECT_EQ(ScreenRowText(LocalScreen, row), text) << row;
    // Outside the frame, which spans rows 3 to 21, the form leaves full rows of blanks.
    for (int row : {1, 2, 22, 23, 24, 25})
        EXPECT_EQ(ScreenRowText(LocalScreen, row), std::string(80, ' ')) << row;
}

TEST_F(SetupTest, FormColours) {
    DrawSetupScreen();
    // Column comes first here, while ScreenAttrAt takes the row first; the loop below swaps them.
    struct Cell {
        int Column, Row;
        uint8_t Attr;
    };
    // The cells sit mostly on both sides of a colour change, so a label or field that is off by
    // one shows up. On row 9 the label ends at 38, the wall shows at 39, the field runs from 40 to
    // 65 and the wall resumes at 66.
    const Cell cells[] = {
        {7, 3, 0x0C},   {73, 3, 0x0C},  {9, 4, 0x0A},   {71, 4, 0x0A},  {11, 5, 0x09},
        {7, 12, 0x0C},  {9, 12, 0x0A},  {11, 12, 0x09}, {13, 12, 0x06}, {40, 12, 0x06},
        {67, 12, 0x06}, {69, 12, 0x09}, {71, 12, 0x0A}, {73, 12, 0x0C}, {13, 6, 0x06},
        {13, 18, 0x06}, {11, 19, 0x09}, {9, 20, 0x0A},  {7, 21, 0x0C},  {13, 7, 0x06},
        {14, 7, 0x06},  {15, 7, 0x0C},  {58, 7, 0x0C},  {59, 7, 0x06},  {15, 9, 0x03},
        {38, 9, 0x03},  {39, 9, 0x06},  {40, 9, 0x1F},  {65, 9, 0x1F},  {66, 9, 0x06},
        {36, 11, 0x06}, {37, 11, 0x1F}, {65, 11, 0x1F}, {61, 13, 0x03}, {62, 13, 0x06},
        {63, 13, 0x1F}, {64, 13, 0x06}, {44, 15, 0x03}, {45, 15, 0x06}, {46, 15, 0x1F},
        {65, 15, 0x1F}, {66, 15, 0x06},
    };
    for (const Cell& c : cells)
        EXPECT_EQ(ScreenAttrAt(LocalScreen, {c.Row, c.Column}), c.Attr)
            << "column " << c.Column << " row " << c.Row;
}

TEST_F(SetupTest, LineInputEditsEchoesAndCuts) {
    struct Case {
        const char* Name;
        std::string Keys;
        bool Mask;
        std::string Answer;
        std::string Echo; // what row 9 shows from column 40 on, over the form
    };
    // The maximum limits the answer, not the echo: 30 keys in the 26-wide field return 26
    // characters but show all 30, running over the wall in columns 66 to 69. The case with a zero
    // byte passes its length, 7, because a plain literal would end at that byte. The zero and the
    // byte after it are one extended key; if just the zero were dropped, 0x3b would enter the
    // answer as a semicolon.
    const std::vector<Case> cases = {
        {"backspace takes the last character back", "abc\b\bxy\r", false, "axy", "axy"},
        {"DEL counts as backspace, not past the start",
         "\b\x7f"
         "ab\x7f\r",
         false, "a", "a"},
        {"typed past the field, kept to the maximum", std::string(30, 'n') + "\r", false,
         std::string(26, 'n'), std::string(30, 'n')},
        {"echo stops at the end of the row", std::string(60, 'w') + "\r", false,
         std::string(26, 'w'), std::string(41, 'w')},
        {"erasing past the field leaves blue blanks", std::string(28, 'e') + "\b\b\r", false,
         std::string(26, 'e'), std::string(26, 'e') + "  "},
        {"password echoed as stars", "Secret\r", true, "Secret", "******"},
        {"control characters and extended keys are not taken",
         std::string("a\x01\x1b\x00\x3b"
                     "b\r",
                     7),
         false, "ab", "ab"},
    };
    // Columns 40 to 80 of row 9 as the form draws them.
    const std::string form = std::string(26, ' ') + "\xC2\xB4 \xB3 \xB3 \xBA" + std::string(7, ' ');
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ResetDoorWorld();
        DrawSetupScreen();
        KeyboardScript(c.Keys);
        EXPECT_EQ(AskConfigLine(9, "What is the SysOps Name?", 40, 26, c.Mask), c.Answer);
        // The echo replaces the start of the form's text and the rest has to be untouched. The
        // longest echo fills all 41 columns, and substr(41) on a 41-character string is then a
        // valid empty string.
        EXPECT_EQ(Cells(9, 40, 80), c.Echo + form.substr(c.Echo.size()));
        EXPECT_EQ(ScreenAttrAt(LocalScreen, {9, 40}), 0x1F);
        EXPECT_EQ(Cells(9, 15, 38), "What is the SysOps Name?");
        EXPECT_EQ(ScreenAttrAt(LocalScreen, {9, 15}), 0x03); // answered
        // Enter has to be consumed too, or it would answer the next question.
        EXPECT_TRUE(KeyboardScriptEmpty());
    }
}

TEST_F(SetupTest, PasswordKeyIsUpperCasedAndShown) {
    // Keys other than Y and N are accepted as they are, Enter included: its byte 13 is both
    // returned and stored in the cell.
    const std::pair<std::string, char> keys[] = {{"y", 'Y'}, {"n", 'N'}, {"Q", 'Q'}, {"\r", '\r'}};
    for (const auto& [key, answer] : keys) {
        ResetDoorWorld();
        DrawSetupScreen();
        KeyboardScript(key);
        EXPECT_EQ(AskPasswordKey(), answer) << key;
        // The index counts from 0, so 62 is column 63, the one-character field.
        EXPECT_EQ(ScreenRowText(LocalScreen, 13)[62], answer) << key;
        EXPECT_EQ(ScreenAttrAt(LocalScreen, {13, 63}), 0x1F);
        EXPECT_EQ(ScreenAttrAt(LocalScreen, {13, 15}), 0x03);
        EXPECT_EQ(Cells(13, 64, 67), "\xC2\xC1\xC2\xB4"); // nothing beyond the field moved
    }
}

TEST_F(SetupTest, WholeProgramWritesTheFile) {
    struct Case {
        const char* Name;
        std::string Keys;
        std::string File;
    };
    // The password question takes a single key without Enter, so in "ysecret" the s already
    // belongs to the password. Enter as that key is stored as its own byte, giving the line
    // "\r\r\n". A password is cut to 19 characters, the width used when asking, although the form
    // draws 20 blanks. In the CR LF case, an LF left over after "Jo" would become an empty BBS
    // name.
    const std::vector<Case> cases = {
        {"password wanted, stored in capitals", "Jo Sysop\rThe Wall BBS\rysecret\r",
         "Jo Sysop\r\nThe Wall BBS\r\nY\r\nSECRET\r\n"},
        {"N asks no password", "Jo\rBBS\rn", "Jo\r\nBBS\r\nN\r\n\r\n"},
        {"Enter answers the question too", "Jo\rBBS\r\r", "Jo\r\nBBS\r\n\r\r\n\r\n"},
        {"answers cut to the fields",
         std::string(30, 's') + "\r" + std::string(35, 'b') + "\rY" + std::string(25, 'p') + "\r",
         std::string(26, 's') + "\r\n" + std::string(29, 'b') + "\r\nY\r\n" + std::string(19, 'P') +
             "\r\n"},
        {"empty answers are empty lines", "\r\rY\r", "\r\n\r\nY\r\n\r\n"},
        // Answers piped in from a file written on today's systems.
        {"LF ends an answer", "Jo\nBBS\nysecret\n", "Jo\r\nBBS\r\nY\r\nSECRET\r\n"},
        {"CR LF is one line end", "Jo\r\nBBS\r\nn", "Jo\r\nBBS\r\nN\r\n\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ResetDoorWorld();
        // An existing file would be replaced under its own name, so it is removed to show that
        // this case created it. On the first pass there is none, and remove then returns false
        // without throwing.
        fs::remove(work_.Dir / "SKORIV.CFG");
        KeyboardScript(c.Keys);
        EXPECT_EQ(SetupProgram(), 0);
        EXPECT_FALSE(ErrorAddrSet);
        EXPECT_EQ(Read("SKORIV.CFG"), c.File);
        // A single entry also shows that the temporary file is gone.
        EXPECT_EQ(Entries(), std::vector<std::string>{"SKORIV.CFG"});
        // The fourth line holds the password as plain text, so the mode gives access to the owner
        // alone.
        EXPECT_EQ(Mode("SKORIV.CFG"), 0600u);
        for (int row = 1; row <= ScreenRows; row++) // the screen is cleared at the end
            EXPECT_EQ(ScreenRowText(LocalScreen, row), std::string(80, ' ')) << row;
    }
}

// The label used when asking has one letter more than the form's, "Capitalized" against
// "Capitalize". It therefore ends at column 45, over what was a wall character, and the answer
// starts at 47 with 19 columns left up to 65. Column 46 stays a blank in the field's colour.
TEST_F(SetupTest, PasswordLabelWhileAskedCoversTheWall) {
    DrawSetupScreen();
    KeyboardScript("ab\r");
    EXPECT_EQ(AskConfigLine(15, "Password (Must be Capitalized):", 47, 19, true), "ab");
    EXPECT_EQ(Cells(15, 13, 67), "\xC3\xC2"
                                 "Password (Must be Capitalized): **" +
                                     std::string(17, ' ') + "\xC2\xB4");
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {15, 45}), 0x03);
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {15, 46}), 0x1F);
}

TEST_F(SetupTest, ReplacesAnEarlierFileWhole) {
    // With 'N' the password given here must not reach the file; its line is written empty.
    const SetupAnswers answers{"New Sysop", "New BBS", 'N', "ignored"};
    const char* const earlier[] = {"skoriv.cfg", "SKORIV.CFG", "Skoriv.Cfg"};
    for (const char* name : earlier) {
        SCOPED_TRACE(name);
        // On a case-sensitive file system the previous spelling would otherwise stay beside the
        // new one and spoil the check for a single file.
        for (const auto& e : fs::directory_iterator(work_.Dir))
            fs::remove_all(e.path());
        Write(name, "Old\r\nOld\r\nY\r\nOLD\r\n");
        // Starts from a wider mode, so that 0600 afterwards shows the old mode is not carried
        // over.
        fs::permissions(work_.Dir / name, fs::perms(0644));
        // HaltCodeOf gives -1 when the call returns without halting, and the exit code otherwise.
        ASSERT_EQ(HaltCodeOf([&] { WriteConfig(answers); }), -1);
        EXPECT_EQ(Entries(), std::vector<std::string>{name}); // the same name, no second file
        EXPECT_EQ(Read(name), "New Sysop\r\nNew BBS\r\nN\r\n\r\n");
        EXPECT_EQ(Mode(name), 0600u);
    }
}

TEST_F(SetupTest, LeftOverTemporaryIsNotFollowed) {
    Write("victim", "keep me");
    // The link has the temporary file's name. Opening that name without care would write the
    // configuration through the link into "victim"; instead the link is gone afterwards and its
    // target unchanged.
    fs::create_symlink(work_.Dir / "victim", work_.Dir / "SKORIV.$$$");
    ASSERT_EQ(HaltCodeOf([] { WriteConfig({"S", "B", 'N', ""}); }), -1);
    EXPECT_EQ(Read("victim"), "keep me");
    EXPECT_EQ(Read("SKORIV.CFG"), "S\r\nB\r\nN\r\n\r\n");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"SKORIV.CFG", "victim"}));
}

TEST_F(SetupTest, FailedWriteIsARunTimeErrorAndKeepsTheOldFile) {
    // Something in the way of the temporary file: the old configuration must stay as it was.
    Write("SKORIV.CFG", "Old\r\nOld\r\nY\r\nOLD\r\n");
    // The file put inside matters: a directory that isn't empty can't be cleared away by a plain
    // remove, so the name stays blocked.
    fs::create_directory(work_.Dir / "SKORIV.$$$");
    Write("SKORIV.$$$/inside", "x");
    KeyboardScript("Jo\rBBS\rn");
    int code = SetupProgram();
    EXPECT_NE(code, 0);
    EXPECT_TRUE(ErrorAddrSet);
    EXPECT_EQ(Read("SKORIV.CFG"), "Old\r\nOld\r\nY\r\nOLD\r\n");
    // One line: the file, why, the exit code, what to do.
    const std::string said = SetupRunErrorText();
    EXPECT_TRUE(
        said.starts_with("skorcfg: cannot write " + (work_.Dir / "SKORIV.CFG").string() + " ("))
        << said;
    EXPECT_NE(said.find("exit code " + std::to_string(code) + "): "), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), std::string::npos) << said;

    // A directory where the file belongs: the error, and no temporary file left behind.
    ResetDoorWorld();
    fs::remove_all(work_.Dir);
    // Creates the work directory again along with the two inside it. SKORIV.CFG is now a directory
    // with content, which a file can't be renamed over.
    fs::create_directories(work_.Dir / "SKORIV.CFG" / "inside");
    // Deleting the work directory left the process in a directory that no longer exists, so
    // relative names would fail there even though the new one has the same path.
    fs::current_path(work_.Dir);
    EXPECT_NE(HaltCodeOf([] { WriteConfig({"S", "B", 'N', ""}); }), -1);
    EXPECT_TRUE(ErrorAddrSet);
    EXPECT_EQ(Entries(), std::vector<std::string>{"SKORIV.CFG"});
}

// Run as root in the door directory of the board's user, skorcfg leaves the file the user's:
// a new one takes the directory's owner and group, one replaced keeps its own; the mode stays
// 0600. Run as a user who could not hand it back, it writes nothing.
TEST_F(SetupTest, RunAsRootTheFileStaysTheBoardUsers) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: skorcfg as root on another user's directory";
    // The ids all differ, so a swapped user and group, or the directory's group used in place of
    // the file's, can't pass unnoticed.
    const uid_t board = 12345, other = 23456;
    const gid_t group = 12346, fileGroup = 12347;
    ASSERT_EQ(chown(work_.Dir.c_str(), board, group), 0);
    const auto owner = [&](const std::string& name) {
        struct stat st {};
        EXPECT_EQ(stat((work_.Dir / name).c_str(), &st), 0);
        return std::pair<uid_t, gid_t>(st.st_uid, st.st_gid);
    };
    ASSERT_EQ(HaltCodeOf([] { WriteConfig({"S", "B", 'N', ""}); }), -1);
    EXPECT_EQ(owner("SKORIV.CFG"), std::make_pair(board, group));
    EXPECT_EQ(Mode("SKORIV.CFG"), 0600u);

    // Gives the file a group other than the directory's; otherwise keeping the file's own group
    // and taking the directory's would look the same.
    ASSERT_EQ(chown((work_.Dir / "SKORIV.CFG").c_str(), board, fileGroup), 0);
    ASSERT_EQ(chmod((work_.Dir / "SKORIV.CFG").c_str(), 0640), 0);
    ASSERT_EQ(HaltCodeOf([] { WriteConfig({"T", "C", 'N', ""}); }), -1);
    EXPECT_EQ(Read("SKORIV.CFG"), "T\r\nC\r\nN\r\n\r\n");
    EXPECT_EQ(owner("SKORIV.CFG"), std::make_pair(board, fileGroup));
    EXPECT_EQ(Mode("SKORIV.CFG"), 0600u);

    // Another user, in a directory open to anyone: a run-time error (5, access denied) before
    // the temporary is made.
    ASSERT_EQ(chmod(work_.Dir.c_str(), 0777), 0);
    // With the directory and the file both open to anyone, permission bits can't cause the
    // refusal; it has to come from the check on ownership.
    ASSERT_EQ(chmod((work_.Dir / "SKORIV.CFG").c_str(), 0666), 0);
    // The group changes first, because after seteuid the process no longer has the privilege to
    // change it.
    ASSERT_EQ(setegid(other), 0);
    ASSERT_EQ(seteuid(other), 0);
    // The code is kept and checked after root is restored. A fatal assertion here would leave the
    // test as the other user, and the cleanup would run without root's rights. Going back works
    // because seteuid changed just the effective id; the real one is still 0.
    const int code = HaltCodeOf([] { WriteConfig({"U", "D", 'N', ""}); });
    ASSERT_EQ(seteuid(0), 0);
    ASSERT_EQ(setegid(0), 0);
    EXPECT_EQ(code, 5);
    EXPECT_TRUE(ErrorAddrSet);
    // The content of the second write is still there, so the refused call did not touch the file.
    EXPECT_EQ(Read("SKORIV.CFG"), "T\r\nC\r\nN\r\n\r\n");
    EXPECT_EQ(Entries(), std::vector<std::string>{"SKORIV.CFG"});
}
