// The door's reading of skoriv.cfg, and what the password gate makes of what it read.
#include "door/callerinfo.h"
#include "game/config.h"
#include "game/doormain.h"
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "unit/support/door_fixture.h"
#include "unit/support/ends_files.h"
#include "unit/support/screen_text.h"
#include "unit/support/temp_dir.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Each test gets a temporary directory for its configuration file. DoorConfig is a global that
// outlives a test, so it is put back to its defaults both before and after.
class ConfigTest : public DoorFixture {
  protected:
    void SetUp() override {
        DoorFixture::SetUp();
        DoorConfig = DoorConfigRecord();
        ASSERT_TRUE(work_.Make("skoriv-config"));
    }
    void TearDown() override {
        work_.Remove();
        DoorConfig = DoorConfigRecord();
        DoorFixture::TearDown();
    }
    // Binary mode keeps CR, LF, Ctrl-Z and NUL exactly as given. The stream is a temporary, so the
    // file is flushed and closed when the statement ends, before ReadConfig opens it. Writing the
    // same name again replaces the old contents.
    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(work_.Dir / name, std::ios::binary) << bytes;
    }
    TempWorkDir work_;
};

} // namespace

// The widths are 35 characters for the sysop and board names, 1 for the password switch and 20 for
// the password. A 40-character board name therefore comes back as 35, and "YES" as "Y".
TEST_F(ConfigTest, ReadsTheFourLinesByTheirWidths) {
    struct Case {
        const char* Name;
        // A std::string carries its own length, which the NUL case needs: its 16 bytes, built from
        // a plain literal, would end after the "J".
        std::string Bytes;
        std::string Sysop, Bbs, Wanted, Password;
    };
    const std::vector<Case> cases = {
        {"as skorcfg writes it", "Jo Sysop\r\nThe BBS\r\nY\r\nSECRET\r\n", "Jo Sysop", "The BBS",
         "Y", "SECRET"},
        {"20-character password kept whole, 21st dropped",
         "A\r\nB\r\nY\r\n" + std::string("ABCDEFGHIJKLMNOPQRST") + "U\r\n", "A", "B", "Y",
         "ABCDEFGHIJKLMNOPQRST"},
        {"long lines cut, the rest of each skipped",
         std::string(100000, 's') + "\r\n" + std::string(40, 'b') + "\r\nYES\r\nPW\r\n",
         std::string(35, 's'), std::string(35, 'b'), "Y", "PW"},
        {"LF-only line ends are one long first line", "Jo\nBBS\nY\nPW\n", "Jo\nBBS\nY\nPW\n", "",
         "", ""},
        {"CR alone ends a line", "Jo\rBBS\rY\rPW\r", "Jo", "BBS", "Y", "PW"},
        {"lines after the fourth are not read", "a\r\nb\r\nc\r\nd\r\ne\r\n", "a", "b", "c", "d"},
        {"short file leaves the rest empty", "Jo\r\n", "Jo", "", "", ""},
        {"Ctrl-Z ends the file", "Jo\r\n\x1aY\r\nPW\r\n", "Jo", "", "", ""},
        {"empty file", "", "", "", "", ""},
        {"no line end at all", "Jo", "Jo", "", "", ""},
        {"NUL bytes are characters", std::string("J\0o\r\nB\r\nY\r\nP\0W\r\n", 16),
         std::string("J\0o", 3), "B", "Y", std::string("P\0W", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Without this, a field the short files leave unread could still hold the previous case's
        // value.
        DoorConfig = DoorConfigRecord();
        Write("skoriv.cfg", c.Bytes);
        // -1 means that ReadConfig returned without halting, even for the empty file.
        EXPECT_EQ(HaltCodeOf(ReadConfig), -1);
        EXPECT_EQ(DoorConfig.ConfigSysopName.str(), c.Sysop);
        EXPECT_EQ(DoorConfig.ConfigBbsName.str(), c.Bbs);
        EXPECT_EQ(DoorConfig.PasswordWanted.str(), c.Wanted);
        EXPECT_EQ(DoorConfig.DoorPassword.str(), c.Password);
    }
}

TEST_F(ConfigTest, NameIsFoundInAnyCase) {
    Write("SKORIV.CFG", "Upper\r\n");
    EXPECT_EQ(HaltCodeOf(ReadConfig), -1);
    EXPECT_EQ(DoorConfig.ConfigSysopName, "Upper");
}

TEST_F(ConfigTest, MissingFileStopsTheDoorBeforeTheCallerSeesAnything) {
    struct Setup {
        std::function<void()> Make;
        // Tells the three causes apart in the log, since the screen shows the same message for
        // each.
        const char* Said; // in the one line for the sysop
    };
    const Setup setups[] = {
        {[] {}, "skoriv.cfg not found in the door directory"},
        {[this] { fs::create_directory(work_.Dir / "skoriv.cfg"); }, " is a directory"},
        // A FIFO is not opened (nothing would ever write into it), and it is there.
        {[this] { ASSERT_EQ(mkfifo((work_.Dir / "skoriv.cfg").c_str(), 0644), 0); },
         " is not a regular file (a FIFO, a device or a socket)"},
    };
    for (const Setup& setup : setups) {
        SCOPED_TRACE(setup.Said);
        // All setups share one test, so each starts from a fresh world and screen; otherwise the
        // message found below could be left from the pass before.
        ResetDoorWorld();
        ScreenReset(LocalScreen);
        CallerInfo.DebugLog = true;
        CallerInfo.ProgramDir = work_.Dir.string() + "/";
        setup.Make();
        UseRemoteCaller(1); // a caller on the line must not see the message
        EXPECT_EQ(HaltCodeOf(ReadConfig), 0);
        // Together with halt code 0 this shows an orderly stop, not a run-time error.
        EXPECT_FALSE(ErrorAddrSet);
        EXPECT_EQ(LoopbackTakeSent(), "");
        const std::string screen = ScreenText();
        std::size_t at = screen.find("Skoriv.CFG NOT FOUND");
        ASSERT_NE(at, std::string::npos) << screen;
        // ScreenText gives each row 81 characters, the 80 columns and one separator. Offset 170 is
        // row 170 / 81 + 1 = 3, column 170 % 81 + 1 = 9.
        int row = int(at / 81) + 1, column = int(at % 81) + 1;
        EXPECT_EQ(ScreenAttrAt(LocalScreen, {row, column}), 0x0C); // light red on black
        EXPECT_EQ(LocalScreen.Bells, 1);
        EXPECT_EQ(LocalScreen.CursorRow, row + 1); // the message is a line
        EXPECT_EQ(LocalScreen.CursorColumn, 1);
        const std::vector<std::string> log = LogMessages(work_.Dir / "DEBUG01.KZD");
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find(setup.Said), std::string::npos) << log[0];
        // The next pass expects exactly one log line, so this one's log must go.
        fs::remove(work_.Dir / "DEBUG01.KZD");
        // Removes the directory or the FIFO alike, and does nothing in the first pass, where there
        // is neither.
        fs::remove_all(work_.Dir / "skoriv.cfg");
    }
}

// What the password gate makes of the lines read.
TEST_F(ConfigTest, PasswordLinesSteerTheGate) {
    struct Case {
        const char* Name;
        std::string Bytes;
        const char* Typed;
        int Halt; // -1: the caller is let in
        bool Asked;
    };
    // In the LF-only file all the text lands in the sysop name, so the switch stays empty and
    // nothing is asked. Where the file stops after "Y", the password is empty and only a bare
    // Enter matches.
    const std::vector<Case> cases = {
        {"lower-case y asks nothing", "S\r\nB\r\ny\r\nPW\r\n", "", -1, false},
        {"LF-only file asks nothing", "S\nB\nY\nPW\n", "", -1, false},
        {"right password", "S\r\nB\r\nY\r\nPW\r\n", "pw\r", -1, true},
        {"wrong password ends the door", "S\r\nB\r\nY\r\nPW\r\n", "px\r", 0, true},
        {"empty line 4 lets Enter in", "S\r\nB\r\nY\r\n\r\n", "\r", -1, true},
        {"empty line 4 refuses anything typed", "S\r\nB\r\nY\r\n", "a\r", 0, true},
        {"a 20-character password is matched whole", "S\r\nB\r\nY\r\nABCDEFGHIJKLMNOPQRSTU\r\n",
         "ABCDEFGHIJKLMNOPQRST\r", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ResetDoorWorld();
        DoorConfig = DoorConfigRecord();
        Write("skoriv.cfg", c.Bytes);
        ASSERT_EQ(HaltCodeOf(ReadConfig), -1);
        KeyboardScript(c.Typed);
        EXPECT_EQ(HaltCodeOf(PasswordGate), c.Halt);
        // Halt code -1 alone cannot tell a gate that accepted the password from one that never
        // asked, so the prompt is checked too.
        EXPECT_EQ(ScreenText().find("Password: ") != std::string::npos, c.Asked);
    }
}
