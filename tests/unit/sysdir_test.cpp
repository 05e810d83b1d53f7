// The BBS system directory: RA or QUICK by the host, the warning when it is missing, the
// directory proved to exist.
#include "door/callerinfo.h"
#include "door/sysdir.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/screen.h"
#include "unit/support/ends_files.h"
#include "unit/support/screen_text.h"

#include <cstdlib>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Each test picks the host through CallerInfo.BbsType, sets the environment, calls GetSysDir and
// checks its result, the screen or the halt code. RA and QUICK belong to the whole process, so
// they are cleared before and after each test: a value from the shell or an earlier test would
// hide the warning.
class SysDirTest : public EndsFixture {
  protected:
    void SetUp() override {
        EndsFixture::SetUp();
        unsetenv("RA");
        unsetenv("QUICK");
        fs::create_directory(Dir / "ra");
        fs::create_directory(Dir / "qbbs");
    }
    void TearDown() override {
        unsetenv("RA");
        unsetenv("QUICK");
        EndsFixture::TearDown();
    }
};

TEST_F(SysDirTest, TheHostsVariableNamesTheDirectory) {
    std::string ra = Dir.string() + "/ra", qbbs = Dir.string() + "/qbbs";
    const std::string here(CurrentDirectoryPath),
        sep(1, PathSeparator); // with backslashes on Windows
    struct Case {
        BbsKind Type;
        std::optional<std::string> Ra, Quick;
        std::string Result;
        const char* Warned; // the variable named in the warning, or nullptr
    };
    // An empty variable counts as unset, and a value already ending in a separator gets no second
    // one. The first two rows set QUICK for an RA host to prove that the other host's variable is
    // no substitute.
    const Case cases[] = {
        {BbsKind::RemoteAccess200, std::nullopt, qbbs, here, "RA "},
        {BbsKind::RemoteAccess110, "", qbbs, here, "RA "},
        {BbsKind::RemoteAccess110, ra, std::nullopt, ra + sep, nullptr},
        {BbsKind::QuickBbs276, ra, qbbs, qbbs + sep, nullptr},
        {BbsKind::QuickBbs276, std::nullopt, qbbs + "/", qbbs + sep, nullptr},
        {BbsKind::QuickBbs275, ra, std::nullopt, here, "QUICK "},
        // No host known: neither variable is read, so directories that do not exist do no harm.
        {BbsKind::None, Dir.string() + "/missing", Dir.string() + "/missing", here, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.Type));
        SCOPED_TRACE(c.Result);
        // The rows share one test, and the checks below expect the warning on screen rows 1 and 2,
        // or no warning at all.
        ResetDoorWorld();
        CallerInfo.BbsType = c.Type;
        // The last argument of 1 replaces the value left by the row before; without the unsetenv
        // branch that value would stay.
        c.Ra ? setenv("RA", c.Ra->c_str(), 1) : unsetenv("RA");
        c.Quick ? setenv("QUICK", c.Quick->c_str(), 1) : unsetenv("QUICK");
        std::string result;
        uint64_t start = ClockMilliseconds();
        // -1 means GetSysDir returned without halting; after a halt, result would be unassigned
        // and the checks below pointless.
        ASSERT_EQ(HaltCodeOf([&] { result = GetSysDir(); }), -1) << ScreenText();
        uint64_t waited = ClockMilliseconds() - start;
        EXPECT_EQ(result, c.Result);
        std::string screen = ScreenText();
        if (c.Warned) {
            // Warned carries its own trailing space, so "RA " gives "Variable RA is not set."
            std::string first =
                std::string("\xFE WARNING!  Environment Variable ") + c.Warned + "is not set.";
            EXPECT_EQ(ScreenRowText(LocalScreen, 1).substr(0, first.size()), first);
            std::string second = "\xFE Multi-Node FUNCTIONs have been disabled!";
            EXPECT_EQ(ScreenRowText(LocalScreen, 2).substr(0, second.size()), second);
            EXPECT_EQ(waited, 2000u);
        } else {
            EXPECT_EQ(screen.find("WARNING"), std::string::npos) << screen;
            EXPECT_EQ(waited, 0u);
        }
    }
}

TEST_F(SysDirTest, WarningColours) {
    CallerInfo.BbsType = BbsKind::RemoteAccess200;
    CallerInfo.GraphicsMode = 1; // the drop file has been read: colours for an ANSI caller
    GetSysDir();
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {1, 1}), 0x0F);
    // The text before the name fills columns 1 to 33, so RA stands at 34 and 35, and "is" begins
    // at 37, back in the first colour.
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {1, 34}), 0x0E) << ScreenRowText(LocalScreen, 1);
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {1, 37}), 0x0F);
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {2, 1}), 0x8D) << "light magenta, blinking";
}

TEST_F(SysDirTest, AMissingDirectoryEndsTheDoorWithCode6) {
    CallerInfo.BbsType = BbsKind::RemoteAccess110;
    // SetUp never makes this directory. Unlike an unset variable, a wrong one does not fall back
    // to the current directory.
    setenv("RA", (Dir.string() + "/gone").c_str(), 1);
    EXPECT_EQ(HaltCodeOf([] { GetSysDir(); }), 6);
    EXPECT_NE(ScreenText().find("A Directory Change error has occured trying to locate"),
              std::string::npos);
}

TEST_F(SysDirTest, LongValuesAreCutTo45AndTheStepsLogged) {
    // 45 characters of the variable name the directory; the rest is never looked at.
    std::string name = Dir.string() + "/";
    // Dir and its slash must stay below 45 characters, as the subtraction is unsigned: 31
    // characters get 14 d's.
    name += std::string(45 - name.size(), 'd');
    fs::create_directory(name);
    // The uncut path does not exist, so using it whole would halt with 6 instead of returning.
    setenv("QUICK", (name + "/this part is cut off").c_str(), 1);
    CallerInfo.BbsType = BbsKind::QuickBbs275;
    CallerInfo.DebugLog = true;
    std::string result;
    ASSERT_EQ(HaltCodeOf([&] { result = GetSysDir(); }), -1) << ScreenText();
    EXPECT_EQ(result.size(), 45u);
    EXPECT_EQ(result, name) << "the trailing / does not fit";
    EXPECT_EQ(LogMessages(Dir / "DEBUG01.KZD"),
              (std::vector<std::string>{"Function : GetSysDir", name}));
}

} // namespace
