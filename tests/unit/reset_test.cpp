// The resets: every record of the runtime and of the door program back to what its declaration
// gives it, and the start-up's reset, which keeps the command line.
#include "door/callerinfo.h"
#include "door/cmdline.h"
#include "door/com.h"
#include "door/dropfile.h"
#include "door/exitchain.h"
#include "door/exitinfo_internal.h"
#include "door/input.h"
#include "door/log.h"
#include "door/output.h"
#include "door/plainlines.h"
#include "door/reset.h"
#include "door/showfile.h"
#include "door/startup.h"
#include "door/status.h"
#include "door/windows.h"
#include "game/config.h"
#include "game/doormain.h"
#include "game/walls.h"
#include "unit/support/door_fixture.h"
#include "unit/support/temp_dir.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Dirties the global records of the runtime and the game, runs a reset, and compares each record
// with a default-constructed one. One function does the dirtying, and one table of name and
// predicate pairs does the comparing, so the tests differ mainly in which reset they run and which
// records they expect back. The first test calls both reset functions directly, the second goes
// through the start-up, and the third through the door program. The records are shared globals, so
// each test dirties them itself before its reset. The empty function here only gives the callback
// fields a value other than their default.
void Step() {}

// Every field of every record away from its default.
void ChangeEveryRecord() {
    // A field added to a record needs a line here by hand. The predicates compare whole records,
    // so one differing field is enough for a record to count as changed, and a forgotten field
    // goes unnoticed.
    CallerInfo.UserName = "Zed Zulu";
    CallerInfo.UserFirstName = "ZED";
    CallerInfo.UserLocation = "Nowhere";
    CallerInfo.SecurityLevel = 99;
    CallerInfo.MinutesLeft = 42;
    CallerInfo.GraphicsMode = 1;
    CallerInfo.ScreenLength = 50;
    CallerInfo.BaudText = "38400";
    CallerInfo.ComPort = 3;
    CallerInfo.LocalMode = false;
    CallerInfo.BbsName = "A BOARD";
    CallerInfo.SysopName = "The Sysop";
    CallerInfo.LogNode = "07";
    CallerInfo.BbsType = BbsKind::QuickBbs276;
    CallerInfo.ExitInfoConverted = true;
    CallerInfo.ProgramDir = "/opt/door/";
    CallerInfo.LogBaseName = "Skori";
    CallerInfo.LogExtText = "KZD";
    CallerInfo.DebugLog = true;
    CallerInfo.OutputBuffered = true;
    CallerInfo.StartDate = "12-22-26";
    CallerInfo.StartTime = "12:00:30";
    CallerInfo.DoorName = "Skoriv";

    CommandLine.Node = 7;
    CommandLine.DropPath = "/bbs/node7";
    CommandLine.Handle = 5;
    CommandLine.Telnet = TelnetChoice::Off;
    CommandLine.DoorDir = "/bbs/doors";
    CommandLine.Charset = "utf8";
    CommandLine.HelpWanted = true;
    CommandLine.VersionWanted = true;

    DropFile.Kind = DropFileKind::Door32;
    DropFile.NodeDir = "/bbs/node7/";
    DropFile.Name = "/bbs/node7/door32.sys";
    DropFile.Lines = {"2", "5"};
    DropFile.Node = 7;
    DropFile.RemoteLine = true;
    DropFile.Handle = 5;
    DropFile.Telnet = true;
    DropFile.Missing = true;
    DropFile.HostBbsName = "A BOARD";
    DropFile.HostSysopName = "The Sysop";

    Output.CurBackground = Blue;
    Output.CurForeground = Yellow;
    Output.CurBlink = 1;

    Keys.StopKeys = MakeCharSet("QS");
    Keys.StopKeysOn = true;
    Keys.OutputStopped = true;
    Keys.PendingKey = 'Q';
    Keys.DiscardStopKey = true;
    Keys.ExtendedKey = true;
    Keys.InactivityLimit = 9;
    Keys.InactivityLeft = 2;
    Keys.WaitingForKey = true;

    Fossil.FossilPresent = true;
    Fossil.InitService = 0x04;
    Fossil.SentStatus = 0x6000;
    Fossil.TransmitTimedOut = true;

    Status.StatusLineOn = true;
    Status.StatusPage = 10;
    Status.SnoopOn = false;
    // The bound is inclusive: pages 0 to 10 make eleven entries in each array, every one with its
    // own text.
    for (int page = 0; page <= 10; ++page) {
        Status.Row24Text[page] = "row 24 of page " + std::to_string(page);
        Status.Row25Text[page] = "row 25 of page " + std::to_string(page);
    }
    Status.Hour = 23;
    Status.Minute = 59;
    Status.Second = 58;
    Status.Hundredths = 97;
    // Agrees with the time set above: 23 * 60 + 59 = 1439.
    Status.LastMinute = 1439;
    Status.LastSlot = 719;

    ExitChain.ProgramExitProc = Step;
    ExitChain.PreviousExitProc = Step;
    ExitChain.PanelLettering = ClosingLettering;

    Video.VideoSegment = 0xB000;
    Video.VideoOffset = 160;
    Video.SnowCheck = true;

    FileDisplay.Text.File.Handle = 99; // never opened: nothing to close
    FileDisplay.Text.Buffer = "text";
    FileDisplay.Text.Position = 2;
    FileDisplay.Text.AtEnd = true;
    FileDisplay.Text.BufferSize = 4096;
    FileDisplay.Text.PendingError = 5;
    FileDisplay.Text.AnyLineEnd = true;
    FileDisplay.BufferSize = 1;
    FileDisplay.LineCounter = 23;
    FileDisplay.PagingOff = true;
    FileDisplay.TextColor = 14;
    FileDisplay.PauseMode = 2;
    FileDisplay.PromptColor = 11;

    PlainLines.Ends = {2, 4};
    PlainLines.TextStarts = {0, 0xFFFF};
    PlainLines.LeavingOut = true;
    // A single element is enough here, as it already makes the array differ from a fresh one.
    PlainLines.Row23Attrs[79] = 0x1E;
    PlainLines.LeftOutBytes = 300;
    PlainLines.Effects[63] = {{1, 2}, 7, 0x1E, 5};

    DebugLogFailed = true;

    ExitInfoConversion.BackConversionTried = true;
    ExitInfoConversion.LinksLogged = {"/bbs/node7/EXITINFO.BBS"};
    ExitInfoConversion.FileStepHook = Step;

    DoorConfig.ConfigSysopName = "The Sysop";
    DoorConfig.ConfigBbsName = "A BOARD";
    DoorConfig.PasswordWanted = "Y";
    DoorConfig.DoorPassword = "BRICKS";

    Game.WallCreatedThisRun = true;

    WallEntry.SelectedWall = 10;
    WallEntry.Listed = true;
    WallEntry.PaintColor = 'R';
    // By reference, so the entry's own lines are changed and not copies of them.
    for (auto& line : WallEntry.EntryLines)
        line = "a line of the entry";
    WallEntry.LineCount = 10;
    WallEntry.EntryFrom = "Zed";
    WallEntry.WallFile.Handle = 98; // never opened either
}

// The records have unrelated types, so each comparison is wrapped in a function and one loop can
// run them all.
struct RecordCheck {
    const char* Name;
    std::function<bool()> AtDefaults; // the record equals a freshly made one
};

// The lambdas read the globals when called, not when the table is built, so the same table serves
// before and after a reset. DebugLogFailed is a plain flag whose default is false, hence the
// negation. A new record needs an entry here as well as its changes in ChangeEveryRecord.
const std::vector<RecordCheck> Records = {
    {"CallerInfo", [] { return CallerInfo == CallerInfoRecord(); }},
    {"CommandLine", [] { return CommandLine == CommandLineRecord(); }},
    {"DropFile", [] { return DropFile == DropFileRecord(); }},
    {"Output", [] { return Output == OutputState(); }},
    {"Keys", [] { return Keys == KeyState(); }},
    {"Fossil", [] { return Fossil == FossilState(); }},
    {"Status", [] { return Status == StatusState(); }},
    {"ExitChain", [] { return ExitChain == ExitChainState(); }},
    {"Video", [] { return Video == VideoState(); }},
    {"FileDisplay", [] { return FileDisplay == FileDisplayState(); }},
    {"PlainLines", [] { return PlainLines == PlainLinesState(); }},
    {"DebugLogFailed", [] { return !DebugLogFailed; }},
    {"ExitInfoConversion", [] { return ExitInfoConversion == ExitInfoConversionState(); }},
    {"DoorConfig", [] { return DoorConfig == DoorConfigRecord(); }},
    {"Game", [] { return Game == GameState(); }},
    {"WallEntry", [] { return WallEntry == WallEntryState(); }},
};

using ResetTest = DoorFixture;

TEST_F(ResetTest, EveryRecordComesBackAsFreshlyMade) {
    ChangeEveryRecord();
    // Without this check a record that was never changed would pass the second loop even if no
    // reset touched it.
    for (const RecordCheck& record : Records)
        ASSERT_FALSE(record.AtDefaults()) << record.Name << " was not changed";

    // Both calls are needed, since the table holds the runtime's records and the game's.
    ResetDoorState();
    ResetGameState();
    for (const RecordCheck& record : Records)
        EXPECT_TRUE(record.AtDefaults()) << record.Name << " was not reset";
}

TEST_F(ResetTest, TheStartUpKeepsTheCommandLineAndResetsTheRest) {
    // Cleared so that values inherited from the environment of the test run cannot influence the
    // start-up.
    for (const char* name : {"KZ_DEBUG", "OUTBUFF", "RASEM"})
        unsetenv(name);
    ChangeEveryRecord();
    // A copy taken after the changes, so it holds node 7 and the rest, not the defaults.
    const CommandLineRecord given = CommandLine;

    // Any other code stops the test here, before records left by a start-up that went differently
    // are compared.
    ASSERT_EQ(HaltCodeOf(DoorStartup), -1);
    EXPECT_TRUE(CommandLine == given) << "the command line is read before the start-up";
    // The start-up's own steps fill these; the door program's records are not the runtime's.
    const std::vector<std::string> setByTheStartUp = {"CallerInfo", "CommandLine", "ExitChain",
                                                      "DoorConfig", "Game",        "WallEntry"};
    for (const RecordCheck& record : Records) {
        // The list holds std::string, so the names are compared by their text and not by pointer.
        // A name spelled differently from its table entry would exempt nothing. Six of the sixteen
        // records are skipped, which leaves ten to check.
        if (std::find(setByTheStartUp.begin(), setByTheStartUp.end(), record.Name) !=
            setByTheStartUp.end())
            continue;
        EXPECT_TRUE(record.AtDefaults()) << record.Name << " was not reset by the start-up";
    }
    // Of the caller's record only what the start-up reads from the host differs from a fresh one.
    CallerInfoRecord expected;
    // Taking these three from the result makes them equal by construction, so the comparison
    // judges the other fields: a SecurityLevel still at 99 would fail it.
    expected.ProgramDir = CallerInfo.ProgramDir;
    expected.StartDate = CallerInfo.StartDate;
    expected.StartTime = CallerInfo.StartTime;
    EXPECT_TRUE(CallerInfo == expected);
    // The comparison above cannot fail on this field, so it gets a check of its own.
    EXPECT_FALSE(CallerInfo.ProgramDir.empty());
}

TEST_F(ResetTest, TheDoorProgramStartsWithTheGamesReset) {
    TempWorkDir work; // no skoriv.cfg: the program ends before the game
    ASSERT_TRUE(work.Make("reset-test"));
    ChangeEveryRecord();
    ResetDoorState(); // the game's records alone left changed

    // The halt code is not looked at; only the state left in the records matters here.
    HaltCodeOf(DoorProgram);
    // Values such as the password BRICKS or wall 10 were still in place when the program began, so
    // equality here shows that its own run cleared them.
    EXPECT_TRUE(DoorConfig == DoorConfigRecord());
    EXPECT_TRUE(Game == GameState());
    EXPECT_TRUE(WallEntry == WallEntryState());
}

} // namespace
