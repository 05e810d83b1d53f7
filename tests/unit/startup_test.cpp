// The runtime's start-up: the environment variables, the exit procedure, the banner, the
// program's directory; the debug log and the date and time texts.
#include "door/callerinfo.h"
#include "door/exitchain.h"
#include "door/exitcodes.h"
#include "door/log.h"
#include "door/startup.h"
#include "door/startup_internal.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/halt.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "unit/support/ends_files.h"
#include "unit/support/screen_text.h"

#include <cstdlib>
#include <functional>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Runs DoorStartup on the in-memory door and checks what it leaves in CallerInfo, on the local
// screen, in the exit-procedure chain and on the manual clock. The start-up tests set an
// environment variable, start through HaltCodeOf and read the result, where -1 means that the
// start-up returned. The records are global, so the loops over cases call ResetDoorWorld before
// each start. The debug-log tests leave the start-up out: they set CallerInfo.DebugLog by hand and
// read the file that WriteDebugLog makes in the test's own directory.
void Nothing() {}

class StartupTest : public EndsFixture {
  protected:
    void SetUp() override {
        EndsFixture::SetUp();
        ClearVariables();
    }
    void TearDown() override {
        ClearVariables();
        EndsFixture::TearDown();
    }
    // Cleared before and after a test: a variable set in the shell that runs the suite would
    // change the outcome, and one set here would stay for the next test in the same process.
    static void ClearVariables() {
        for (const char* name : {"KZ_DEBUG", "OUTBUFF", "RASEM"})
            unsetenv(name);
    }
    // No value takes the variable away, which on POSIX differs from setting it to an empty text;
    // the cases below try both.
    static void Set(const char* name, std::optional<std::string> value) {
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // The start-up; the exit code it halted with, or -1.
    int Startup() { return HaltCodeOf(DoorStartup); }
};

TEST_F(StartupTest, InstallsTheExitProcedureAndShowsTheBanner) {
    // A procedure with an address of its own, so that the chain can be seen to keep the one that
    // was installed before the start-up.
    ExitProc = Nothing;
    uint64_t start = ClockMilliseconds();
    ASSERT_EQ(Startup(), -1);
    EXPECT_EQ(ExitProc, DoorExitProc);
    EXPECT_EQ(ExitChain.PreviousExitProc, Nothing);
    ASSERT_NE(ExitChain.ProgramExitProc, nullptr);
    EXPECT_NE(ExitChain.ProgramExitProc, Trapexit);
    EXPECT_EQ(CallerInfo.DoorName, "");

    EXPECT_EQ(ScreenRowText(LocalScreen, 1), std::string(80, ' '));
    std::string banner = "\xFE>>> Compiled Using KZDoor Version 4.0/b9 Feb 28, 1993";
    EXPECT_EQ(ScreenRowText(LocalScreen, 2).substr(0, banner.size()), banner);
    EXPECT_EQ(LocalScreen.CursorRow, 3);
    // The manual clock does not run by itself, so the difference is exactly the start-up's own
    // pause, to the millisecond.
    EXPECT_EQ(ClockMilliseconds() - start, 1000u);

    EXPECT_EQ(CallerInfo.StartDate, "12-22-26");
    EXPECT_EQ(CallerInfo.StartTime, "12:00:30");
    EXPECT_EQ(CallerInfo.LogBaseName, "ERROR");
    EXPECT_EQ(CallerInfo.LogExtText, "Log");
    EXPECT_EQ(CallerInfo.LogNode, "01");
    EXPECT_EQ(CallerInfo.MinutesLeft, 5);
    EXPECT_TRUE(CallerInfo.LocalMode);
    EXPECT_EQ(CallerInfo.ProgramDir, ProgramDirOf(DosProgramPath()));
    EXPECT_TRUE(EndsWithSeparator(CallerInfo.ProgramDir));
}

// The result keeps its closing separator, so a file name can be appended to it directly; a program
// in the root gives "/" and not an empty text.
TEST_F(StartupTest, ProgramDirIsTheProgramsDirectory) {
    EXPECT_EQ(ProgramDirOf("/opt/bbs/doors/skoriv"), "/opt/bbs/doors/");
    EXPECT_EQ(ProgramDirOf("skoriv"), CurrentDirectoryPath); // a backslash after the dot on Windows
    EXPECT_EQ(ProgramDirOf("/skoriv"), "/");
    // A host path, never cut: the logs beside a program installed deep down land there.
    std::string deep = "/" + std::string(200, 'd') + "/";
    EXPECT_EQ(ProgramDirOf(deep + "skoriv"), deep);
}

// The value is compared whole and without trimming: "ONN" and " ON" leave the log off, just as an
// empty or unset variable does.
TEST_F(StartupTest, DebugLogOnlyForOnInAnyCase) {
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"ON", true},   {"on", true}, {"oN", true},          {"ONN", false},
        {" ON", false}, {"", false},  {std::nullopt, false},
    };
    for (const auto& [value, on] : cases) {
        SCOPED_TRACE(value.value_or("<unset>"));
        ResetDoorWorld();
        // Set after the reset and before the start, since the variable is read during the
        // start-up.
        Set("KZ_DEBUG", value);
        uint64_t start = ClockMilliseconds();
        ASSERT_EQ(Startup(), -1);
        EXPECT_EQ(CallerInfo.DebugLog, on);
        EXPECT_EQ(ClockMilliseconds() - start, on ? 1300u : 1000u) << "0.3 s for the notice";
    }
}

// Set by the clock hook, which has no other way to hand its finding to the test.
bool NoticeSeen = false;
// The log's name stands in the notice as base name, node and extension run together: "ERROR", "01"
// and "Log" give "ERROR01Log", with no dot.
void LookForNotice() {
    if (ScreenText().find("Debugging Log enabled - ERROR01Log") != std::string::npos)
        NoticeSeen = true;
}

TEST_F(StartupTest, DebugNoticeNamesTheLog) {
    Set("KZ_DEBUG", "on");
    // The banner's clear screen wipes the notice; it is looked for during its pause.
    NoticeSeen = false;
    // The hook runs while the start-up waits on the manual clock, the one moment when the notice
    // can be seen from outside.
    SetManualClockHook(LookForNotice);
    ASSERT_EQ(Startup(), -1);
    SetManualClockHook(nullptr);
    EXPECT_TRUE(NoticeSeen);
}

TEST_F(StartupTest, OutputBufferedOnlyForOn) {
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"ON", true},   {"on", true},          {" ON", false}, {"ON           x", false},
        {"OFF", false}, {std::nullopt, false},
    };
    for (const auto& [value, buffered] : cases) {
        SCOPED_TRACE(value.value_or("<unset>"));
        ResetDoorWorld();
        Set("OUTBUFF", value);
        // Only the difference counts, so calls made before this start do not matter.
        int flowControlBefore = LoopbackCallCount(0x0F);
        ASSERT_EQ(Startup(), -1);
        EXPECT_EQ(CallerInfo.OutputBuffered, buffered);
        EXPECT_EQ(LoopbackCallCount(0x0F) - flowControlBefore, buffered ? 0 : 1)
            << "flow control is asked for when output is not buffered";
    }
}

// A directory is accepted with or without a closing slash, and the current directory is Dir again
// once the start-up returns.
TEST_F(StartupTest, RasemMustNameAnExistingDirectory) {
    fs::create_directory(Dir / "semaphores");
    for (std::string value : {Dir.string() + "/semaphores", Dir.string() + "/semaphores/"}) {
        SCOPED_TRACE(value);
        ResetDoorWorld();
        Set("RASEM", value);
        EXPECT_EQ(Startup(), -1);
        EXPECT_EQ(fs::current_path(), Dir);
    }

    ResetDoorWorld();
    // Null beforehand, so that the last check can tell that the halt came before DoorExitProc was
    // put in.
    ExitProc = nullptr;
    Set("RASEM", Dir.string() + "/missing");
    EXPECT_EQ(Startup(), ExitDirError);
    EXPECT_NE(ScreenText().find("A Directory Change error has occured trying to locate"),
              std::string::npos)
        << ScreenText();
    EXPECT_EQ(ExitProc, nullptr) << "the door's exit procedure is not installed yet";
}

// ---------------------------------------------------------------------------------------------
// Debug log

TEST_F(StartupTest, DebugLogLinesAreAppendedAcrossRuns) {
    // The file lies in ProgramDir, which the fixture points at Dir, and its name carries the node
    // "01".
    fs::path log = Dir / "DEBUG01.KZD";
    WriteDebugLog("nothing while the log is off");
    EXPECT_FALSE(fs::exists(log));

    CallerInfo.DebugLog = true;
    WriteDebugLog("first run");
    // Stands for a new run of the program. The reset also loses ProgramDir and the log switch, so
    // both are set again before the second line is written.
    ResetDoorWorld();
    CallerInfo.ProgramDir = Dir.string() + "/";
    CallerInfo.DebugLog = true;
    // 65 seconds after 12:00:30 is 12:01:35, the time on the second line.
    ManualClockAdvance(65000);
    WriteDebugLog("second run");
    EXPECT_EQ(ReadText(log), " % 12-22-26  12:00:30   first run\r\n"
                             " % 12-22-26  12:01:35   second run\r\n");
}

// The limit covers the whole line without its CR LF: 24 characters of marker, date and time leave
// room for 231 of the 300 x's.
TEST_F(StartupTest, DebugLogLinesAreCutTo255) {
    CallerInfo.DebugLog = true;
    WriteDebugLog(std::string(300, 'x'));
    std::vector<std::string> lines = CrLfLines(Dir / "DEBUG01.KZD");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].size(), 255u);
    EXPECT_EQ(lines[0].substr(0, 24), " % 12-22-26  12:00:30   ");
    EXPECT_EQ(lines[0].back(), 'x');
}

// A debug log that cannot be made is no reason to end a call: the door goes on without it.
TEST_F(StartupTest, ADebugLogThatCannotBeWrittenIsSwitchedOff) {
    struct Case {
        const char* Name;
        std::function<void()> Prepare;
    };
    const Case cases[] = {
        {"a directory in its place", [&] { fs::create_directory(Dir / "DEBUG01.KZD"); }},
        {"no such directory",
         [&] { CallerInfo.ProgramDir = Dir.string() + "/no such directory/"; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ResetDoorWorld();
        CallerInfo.ProgramDir = Dir.string() + "/";
        CallerInfo.DebugLog = true;
        // Runs after ProgramDir and the switch are set, because the second case replaces
        // ProgramDir with a directory that does not exist.
        c.Prepare();
        // The first write fails and switches the log off; the second shows that later writes then
        // pass quietly, with no halt and no runtime error recorded.
        EXPECT_EQ(HaltCodeOf([] {
                      WriteDebugLog("lost");
                      WriteDebugLog("lost too");
                  }),
                  -1);
        EXPECT_FALSE(ErrorAddrSet);
        EXPECT_FALSE(CallerInfo.DebugLog);
        EXPECT_TRUE(DebugLogFailed);
        // Clears the first case's directory away; in the second case there is nothing to remove,
        // which fs::remove reports as false without throwing.
        fs::remove(Dir / "DEBUG01.KZD");
    }
}

// Two digits for every part, the year included, so 2000 gives "00". The fraction of 99 after
// 23:59:59 must not round the time up.
TEST_F(StartupTest, DateAndTimeTexts) {
    UseManualClock(2000, 1, 1, 9, 5, 7);
    EXPECT_EQ(DateText(), "01-01-00");
    EXPECT_EQ(TimeText(), "09:05:07");
    UseManualClock(1999, 12, 31, 23, 59, 59, 99);
    EXPECT_EQ(DateText(), "12-31-99");
    EXPECT_EQ(TimeText(), "23:59:59");
}

} // namespace
