// The exit chain: every end of the door through DoorExitProc and Trapexit, the .ERR and .LOG
// files beside the program, EXITINFO.BBS handed back, the closing screen and its panel.
#include "door/callerinfo.h"
#include "door/com.h"
#include "door/exitchain.h"
#include "door/exitchain_internal.h"
#include "door/exitcodes.h"
#include "door/exitinfo.h"
#include "door/output.h"
#include "door/startup.h"
#include "door/status.h"
#include "game/doormain.h"
#include "platform/clock.h"
#include "platform/halt.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "platform/serial_internal.h"
#include "unit/support/ends_files.h"
#include "unit/support/screen_text.h"

#include <functional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Kept at namespace scope because RunBody is a plain function and can capture nothing. End
// replaces it at each call, so locals that a body captures by reference need to live only until
// End returns.
std::function<void()> Body;
void RunBody() {
    Body();
}

bool PreviousRan = false;
// Takes the place of whatever exit routine was installed before the door's. PreviousRan turning
// true shows that the chain went on past the door's own routine.
void PreviousExitRoutine() {
    PreviousRan = true;
}

// The door as the door program leaves it before reading the drop files: the runtime's start-up
// done, its names set and Trapexit installed; the logs in the test's directory.
class ExitChainTest : public EndsFixture {
  protected:
    // Loops over several cases also call this by hand, paired with TearDown, to give each case a
    // fresh directory and door. GoogleTest has then already run it once and runs TearDown once
    // more at the end, so both must bear being repeated.
    void SetUp() override {
        EndsFixture::SetUp();
        Install();
    }
    // The order matters. ExitProc is set before DoorStartup, so that the door's routine goes in
    // front of PreviousExitRoutine. The names and Trapexit come after it, because DoorStartup puts
    // the empty program routine back. The directory is left alone, so a test can call this again
    // to start a second door beside the first one's logs.
    void Install() {
        PreviousRan = false;
        ExitProc = PreviousExitRoutine;
        DoorStartup();
        CallerInfo.ProgramDir = Dir.string() + "/";
        CallerInfo.LogNode = "01";
        CallerInfo.LogBaseName = "Skoriv";
        CallerInfo.DoorName = "Sko-ri-v Wall";
        ExitChain.ProgramExitProc = Trapexit;
        ExitChain.PanelLettering = ClosingLettering;
        // Stored in capitals on purpose: the closing screen is expected to show it as "The Wall
        // Bbs".
        CallerInfo.BbsName = "THE WALL BBS";
        CallerInfo.MinutesLeft = 42;
        // 12 * 60 = 720 is noon in minutes since midnight, the minute the expected stamps begin
        // in. With no new minute to charge, the 42 minutes set above are still 42 on the closing
        // screen.
        Status.LastMinute = 12 * 60; // the clock's minute already counted
    }
    // Ends the door with body; the exit code the BBS would see.
    int End(std::function<void()> body) {
        Body = std::move(body);
        // Throws away what was sent before the end, so that the next LoopbackTakeSent in a test
        // returns just the bytes of the body and the exit chain.
        LoopbackTakeSent();
        return RunProgram(RunBody);
    }
    // The expected name is the first five letters of LogBaseName in capitals, then the node, which
    // fits eight characters: "Skoriv" and "01" give SKORI01.
    fs::path ErrFile() const { return Dir / "SKORI01.ERR"; }
    fs::path LogFile() const { return Dir / "SKORI01.LOG"; }
};

TEST(ExitTexts, ReasonsErrorTextsAndHexWords) {
    // A code without a text of its own is printed as a signed 16-bit number: 65535 - 65536 gives
    // "-1", while 8 and 1000 stay as they are.
    const std::pair<int, const char*> reasons[] = {
        {0, "Normal Termination"},
        {1, "Carrier Lost"},
        {2, "Time Limit Exceeded"},
        {3, "User Inactivity Timeout"},
        {4, "Cannot Find Dorinfo1.Def"},
        {5, "Cannot Find ExitInfo.Bbs"},
        {6, "Directory Change/Read Error"},
        {7, "CTS Timeout"},
        {255, "Sysop Hit Ctrl-Break!"},
        {8, "8"},
        {65535, "-1"},
        {1000, "1000"},
    };
    for (auto [code, text] : reasons)
        EXPECT_EQ(ExitReasonText(code), text) << code;

    // The range of the number picks the prefix, and the number itself the text. The pairs 99/100
    // and 149/150 sit on both sides of a border; 0 and 300 lie outside every range. A number
    // inside a range but without a text keeps the prefix and shows its digits.
    const std::pair<int, const char*> errors[] = {
        {2, "DOS ERROR : File not found"},
        {17, "DOS ERROR : Can't rename across drives"},
        {99, "DOS ERROR : 99"},
        {100, "I/O ERROR : Disk read error, read past eof on Typed File"},
        {106, "I/O ERROR : Bad numeric format"},
        {149, "I/O ERROR : 149"},
        {150, "CRITICAL ERROR : Disk is write-protected"},
        {162, "CRITICAL ERROR : Hardware failure"},
        {200, "FATAL ERROR : Division by zero"},
        {207, "FATAL ERROR : Bad floating point operation"},
        {249, "FATAL ERROR : 249"},
        {300, "UNKNOWN ERROR : 300"},
        {0, "UNKNOWN ERROR : 0"},
    };
    for (auto [number, text] : errors)
        EXPECT_EQ(ErrorText(number), text) << number;

    // Four digits, in capitals and padded with zeros, as both halves of an error address are
    // written.
    EXPECT_EQ(HexWord(0), "0000");
    EXPECT_EQ(HexWord(0xBEEF), "BEEF");
    EXPECT_EQ(HexWord(0x0A05), "0A05");
}

// Every DOS error number with a text of its own; any other number is named by its digits.
TEST(ExitTexts, EveryKnownErrorNumberHasItsTextAndNoOtherHasOne) {
    const std::pair<int, std::string_view> known[] = {
        {2, "File not found"},
        {3, "Path not found"},
        {4, "Too many open files"},
        {5, "File access denied"},
        {6, "Bad file handle"},
        {12, "Bad file access code"},
        {15, "Bad drive number"},
        {16, "Can't remove current dir"},
        {17, "Can't rename across drives"},
        {100, "Disk read error, read past eof on Typed File"},
        {101, "Disk write error"},
        {102, "File not assigned"},
        {103, "File not open"},
        {104, "File not open for input"},
        {105, "File not open for output"},
        {106, "Bad numeric format"},
        {150, "Disk is write-protected"},
        {151, "Unknown diskette unit"},
        {152, "Drive not ready"},
        {153, "Unknown command"},
        {154, "CRC error in data"},
        {155, "Bad drive request structure length"},
        {156, "Disk seek error"},
        {157, "Unknown diskette type"},
        {158, "Sector not found"},
        {159, "Printer out of paper"},
        {160, "Device write fault"},
        {161, "Device read fault"},
        {162, "Hardware failure"},
        {200, "Division by zero"},
        {201, "Range check"},
        {202, "Stack overflow"},
        {203, "Heap overflow (Not enough memory to run)"},
        {204, "Bad pointer operation"},
        {205, "Floating point overflow"},
        {206, "Floating point underflow"},
        {207, "Bad floating point operation"},
    };
    // Cuts off the range prefix, which the test above covers: in "DOS ERROR : 99" the separator is
    // found at 9, and 9 + 3 = 12 is where "99" starts.
    auto message = [](int number) {
        const std::string text = ErrorText(number);
        return text.substr(text.find(" : ") + 3);
    };
    for (auto [number, text] : known)
        EXPECT_EQ(message(number), text) << number;
    // Runs from below zero to past the last range, so a text given to a wrong number shows up, as
    // does a gap filled by mistake.
    for (int number = -5; number <= 300; number++) {
        bool isKnown = false;
        for (auto [k, text] : known)
            isKnown = isKnown || k == number;
        if (!isKnown) {
            EXPECT_EQ(message(number), std::to_string(number));
        }
    }
    // Error numbers stay unsigned here, unlike exit codes: ExitReasonText turns the same 65535
    // into "-1".
    EXPECT_EQ(message(65535), "65535");
}

// ---------------------------------------------------------------------------------------------
// Abnormal ends

TEST_F(ExitChainTest, AbnormalEndsAreRecordedInTheErrFileWithoutClosingScreen) {
    // ExitNormal and ExitCtsTimeout are left out because those two ends do show the closing
    // screen. The -3 has no text, so it is logged by its digits, and it must come back as the exit
    // code unchanged.
    const std::pair<int, const char*> ends[] = {
        {ExitCarrierLost, "Carrier Lost"},
        {ExitTimeLimit, "Time Limit Exceeded"},
        {ExitInactivity, "User Inactivity Timeout"},
        {ExitNoDropFile, "Cannot Find Dorinfo1.Def"},
        {ExitNoExitInfo, "Cannot Find ExitInfo.Bbs"},
        {ExitDirError, "Directory Change/Read Error"},
        {ExitCtrlBreak, "Sysop Hit Ctrl-Break!"},
        {-3, "-3"},
    };
    for (auto [code, reason] : ends) {
        SCOPED_TRACE(reason);
        SetUp();
        UseRemoteCaller(1);
        uint64_t haltedAt = 0;
        // The init-capture "code = code" is needed because C++17 does not let a lambda capture a
        // structured binding directly.
        int result = End([&, code = code] {
            haltedAt = ClockMilliseconds();
            Halt(code);
        });
        EXPECT_EQ(result, code);
        EXPECT_TRUE(PreviousRan) << "the chain goes on after DoorExitProc";
        EXPECT_EQ(LoopbackTakeSent(), "") << "nothing more reaches the caller";
        // The manual clock must move on by at least a second between Halt and the end of the
        // chain.
        EXPECT_GE(ClockMilliseconds() - haltedAt, 1000u);
        std::string line = std::string(" ! 12-22-26  12:00:31   ") + reason;
        // The second header line is a single space, not an empty line. The empty string at the end
        // belongs to the entry: the next test finds one between two entries as well.
        EXPECT_EQ(CrLfLines(ErrFile()),
                  (std::vector<std::string>{"Error Log Generated by Sko-ri-v Wall On Node 01", " ",
                                            line, ""}));
        EXPECT_NE(ScreenText().find(line), std::string::npos) << ScreenText();
        EXPECT_EQ(ScreenText().find("Returning to"), std::string::npos);
        EXPECT_FALSE(fs::exists(LogFile()));
        TearDown();
    }
}

TEST_F(ExitChainTest, HeaderLinesOnlyBeginANewErrorFile) {
    ASSERT_EQ(End([] { Halt(ExitTimeLimit); }), ExitTimeLimit);
    ManualClockAdvance(60000);
    // Install and not SetUp, because the second door has to find the .ERR file of the first. It
    // also puts the exit routines back for another end.
    Install();
    ASSERT_EQ(End([] { Halt(ExitCarrierLost); }), ExitCarrierLost);
    // The stamps lie 62 seconds apart: 60 were advanced by hand, and the other 2 pass on the
    // manual clock as the doors run through their ends.
    EXPECT_EQ(CrLfLines(ErrFile()),
              (std::vector<std::string>{"Error Log Generated by Sko-ri-v Wall On Node 01", " ",
                                        " ! 12-22-26  12:00:31   Time Limit Exceeded", "",
                                        " ! 12-22-26  12:01:33   Carrier Lost", ""}));
}

TEST_F(ExitChainTest, LocalColoursAreResetOnTheLocalStreamOnly) {
    UseRemoteCaller(1);
    // Leaves a colour other than grey in force, so that the grey checked below must come from a
    // reset during the end.
    DoorSetColor({4, 12, 1});
    LoopbackTakeSent();
    ASSERT_EQ(End([] { Halt(ExitInactivity); }), ExitInactivity);
    EXPECT_EQ(LoopbackTakeSent(), "");
    // The local line of the entry comes after ESC[0m: grey on black.
    int found = 0;
    // The row of the entry is not fixed, so all of them are searched; found stays 0 if none holds
    // it. Column 2 is the "!" of the entry, as its first character is a space.
    for (int r = 1; r <= ScreenRows; r++) {
        if (Row(r).find("User Inactivity Timeout") == std::string::npos) continue;
        found = r;
        EXPECT_EQ(ScreenAttrAt(LocalScreen, {r, 2}), 0x07);
    }
    EXPECT_NE(found, 0) << ScreenText();
}

TEST_F(ExitChainTest, AnEndBeforeTrapexitIsInstalledLeavesNoTrace) {
    ExitChain.ProgramExitProc = nullptr;
    DoorStartup(); // the empty routine again
    // Set again after DoorStartup so that a log written by mistake would land in the test's
    // directory, where the count of entries below would see it.
    CallerInfo.ProgramDir = Dir.string() + "/";
    ASSERT_EQ(End([] { Halt(ExitDirError); }), ExitDirError);
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 0);
}

TEST_F(ExitChainTest, AnErrorFileThatCannotBeWrittenDoesNotStopTheEnd) {
    // A directory under the log's name makes appending and creating fail alike, even for root,
    // whom file permissions would not stop.
    fs::create_directory(ErrFile());
    UseRemoteCaller(1);
    // This exit code is chosen because its closing screen comes after the log entry: seeing it
    // proves that Trapexit went on past the failed write.
    EXPECT_EQ(End([] { Halt(ExitCtsTimeout); }), ExitCtsTimeout);
    EXPECT_TRUE(PreviousRan);
    EXPECT_NE(LoopbackTakeSent().find("Returning to "), std::string::npos)
        << "the closing screen still comes";
    EXPECT_TRUE(fs::is_directory(ErrFile()));
}

TEST_F(ExitChainTest, AnErrorFileRefusingAppendsIsNotCreatedAnew) {
    WriteBytes(ErrFile(), {'o', 'l', 'd', '\r', '\n'});
    // The file exists but refuses an append. Falling back to creating it would wipe the old
    // entries, so "old" must survive. Root can write in spite of the mode, hence the skip below.
    fs::permissions(ErrFile(), fs::perms::owner_read);
    if (::access(ErrFile().c_str(), W_OK) == 0) GTEST_SKIP() << "permissions do not bind here";
    EXPECT_EQ(End([] { Halt(ExitTimeLimit); }), ExitTimeLimit);
    EXPECT_EQ(ReadText(ErrFile()), "old\r\n");
}

// ---------------------------------------------------------------------------------------------
// Run-time errors

TEST_F(ExitChainTest, RunTimeErrorsGoToTheLogFile) {
    const std::pair<int, const char*> errors[] = {
        {2, "DOS ERROR : File not found"},
        {200, "FATAL ERROR : Division by zero"},
        {300, "UNKNOWN ERROR : 300"},
    };
    for (auto [number, text] : errors) {
        SCOPED_TRACE(number);
        SetUp();
        // The error number becomes the exit code, and 300 shows that it is not cut down to a byte.
        EXPECT_EQ(End([number = number] { RunError(number); }), number);
        EXPECT_FALSE(ErrorAddrSet) << "Trapexit clears the error address";
        // Trapexit clears ErrorAddrSet but leaves the segment and offset in place, so the expected
        // address can still be built after the end. The file shows it in brackets, the local
        // screen after an "@".
        std::string where = HexWord(ErrorSegment) + ":" + HexWord(ErrorOffset);
        std::string stamp = " ! 12-22-26  12:00:31   ";
        std::string first = stamp + "Error : " + std::to_string(number);
        EXPECT_EQ(CrLfLines(LogFile()),
                  (std::vector<std::string>{"Error Log Generated by Sko-ri-v Wall On Node 01", " ",
                                            first + " (" + where + ")", stamp + text, ""}));
        EXPECT_NE(ScreenText().find(first + " @ " + where), std::string::npos) << ScreenText();
        EXPECT_NE(ScreenText().find(stamp + text), std::string::npos);
        EXPECT_FALSE(fs::exists(ErrFile()));
        EXPECT_EQ(ScreenText().find("Returning to"), std::string::npos);
        TearDown();
    }
}

// ---------------------------------------------------------------------------------------------
// EXITINFO.BBS goes back to the host at every end

class ExitChainExitInfoTest : public ExitChainTest {
  protected:
    // Starts each test from the state in which a call runs: the host's record converted, and its
    // backup EXITINFO.275 beside it.
    void SetUp() override {
        ExitChainTest::SetUp();
        // 644 bytes is the size of the QuickBBS 2.75 layout, by which the conversion recognises
        // it. Byte 241 is the length of the name, 4, and "Jane" follows it.
        host.assign(644, 0);
        host[241] = 4, host[242] = 'J', host[243] = 'a', host[244] = 'n', host[245] = 'e';
        WriteBytes(Dir / "EXITINFO.BBS", host);
        // -1 means that the conversion returned without halting. The 2363 bytes checked next are
        // the size of the RemoteAccess 2.00 record.
        ASSERT_EQ(HaltCodeOf(ConvertExitInfo), -1);
        ASSERT_EQ(ReadBytes(Dir / "EXITINFO.BBS").size(), 2363u);
    }
    Bytes host;
};

TEST_F(ExitChainExitInfoTest, EveryEndGivesTheHostItsLayoutBack) {
    const std::pair<const char*, std::function<void()>> ends[] = {
        {"quit", [] { Halt(ExitNormal); }},        {"carrier", [] { Halt(ExitCarrierLost); }},
        {"break", [] { Halt(ExitCtrlBreak); }},    {"transmit", [] { Halt(ExitCtsTimeout); }},
        {"run-time error", [] { RunError(200); }},
    };
    for (const auto& [name, body] : ends) {
        SCOPED_TRACE(name);
        // Virtual, so this also writes and converts a new record: each end uses up the backup it
        // restores from.
        SetUp();
        End(body);
        EXPECT_EQ(ReadBytes(Dir / "EXITINFO.BBS"), host);
        EXPECT_FALSE(fs::exists(Dir / "EXITINFO.275"));
        TearDown();
    }
}

TEST_F(ExitChainExitInfoTest, AFailedConversionBackReplacesTheExitCode) {
    // Ten bytes are too few for a record, so the conversion back halts inside the exit chain. Its
    // code takes the place of ExitTimeLimit, and the previous exit routine must still run.
    fs::resize_file(Dir / "EXITINFO.275", 10);
    EXPECT_EQ(End([] { Halt(ExitTimeLimit); }), ExitNoExitInfo);
    EXPECT_TRUE(PreviousRan);
    EXPECT_EQ(ReadBytes(Dir / "EXITINFO.BBS").size(), 2363u) << "still whole, in RA 2.00's layout";
}

TEST_F(ExitChainExitInfoTest, ADebugLogThatCannotBeWrittenDoesNotCutTheExitRoutineShort) {
    // The debug log turns into a directory: Trapexit's first line cannot be written, and the
    // routine goes on without the log.
    CallerInfo.DebugLog = true;
    fs::create_directory(Dir / "DEBUG01.KZD");
    int code = End([] { Halt(ExitNormal); });
    EXPECT_EQ(code, ExitNormal);
    EXPECT_FALSE(CallerInfo.DebugLog);
    EXPECT_EQ(ReadBytes(Dir / "EXITINFO.BBS"), host);
    EXPECT_FALSE(fs::exists(Dir / "EXITINFO.275"));
    EXPECT_FALSE(fs::exists(LogFile())) << "no run-time error";
    EXPECT_TRUE(PreviousRan);
}

// ---------------------------------------------------------------------------------------------
// The closing screen

TEST_F(ExitChainTest, QuittingShowsTheClosingScreenToAnAnsiCallerOnRow22) {
    UseRemoteCaller(1);
    uint64_t start = 0;
    EXPECT_EQ(End([&] {
                  start = ClockMilliseconds();
                  Halt(ExitNormal);
              }),
              0);
    // The closing screen stays up for five seconds, so that the caller can read it before the door
    // ends.
    EXPECT_GE(ClockMilliseconds() - start, 5000u);
    EXPECT_FALSE(fs::exists(ErrFile()));
    std::string sent = LoopbackTakeSent();
    std::size_t at = sent.find("\x1b[22;1H");
    ASSERT_NE(at, std::string::npos);
    EXPECT_LT(at, sent.find("You have "));
    EXPECT_NE(sent.find("Returning to "), std::string::npos);
    // Both texts are exactly 25 characters long, so the comparison leaves out whatever follows
    // them in the row.
    EXPECT_EQ(Row(22).substr(0, 25), "You have 42 Min Remaining");
    EXPECT_EQ(Row(23).substr(0, 25), "Returning to The Wall Bbs");
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {22, 1}), 0x0F);
    // Column 10 is the "4" of 42, after the nine characters of "You have ". In the row below,
    // column 14 is the first letter of the board's name, after the thirteen of "Returning to ".
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {22, 10}), 0x0E);
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {23, 1}), 0x0B);
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {23, 14}), 0x07);
}

// A caller who stops reading: the time-out a minute after the line last took a byte, then the
// closing screen for a caller who reads again within the grace, or nothing more on the line and
// only the grace and the chain's own pauses before the end.
uint64_t ReadsAgainAfterMs, TimedOutAtMs;
// Installed as the clock's hook, since the test itself has no control while the door waits. The
// first call that finds the time-out notes the moment; a later one gives the line room again once
// the chosen delay has passed.
void ReadAgainAfterTheTimeOut() {
    if (TimedOutAtMs == 0 && Fossil.TransmitTimedOut) TimedOutAtMs = ClockMilliseconds();
    if (TimedOutAtMs != 0 && ReadsAgainAfterMs != 0 &&
        ClockMilliseconds() >= TimedOutAtMs + ReadsAgainAfterMs) {
        // Zero means "not again", so the line is opened once at most; a case that starts with zero
        // leaves it blocked to the end.
        ReadsAgainAfterMs = 0;
        LoopbackSetRoom(true);
    }
}

TEST_F(ExitChainTest, AfterATransmitTimeOutTheClosingScreenWaitsOnlyAShortGrace) {
    struct Case {
        const char* Name;
        uint64_t ReadsAgainAfterMs; // after the time-out; 0: never
        bool ClosingScreen;
        uint64_t EndsAfterMs; // after the time-out: the wait for the line, then 5 s and 1 s
    };
    // The time to the end is the wait for the line plus 6 s of pauses: 2000 + 6000 = 8000 ms for a
    // caller back after two seconds, and the whole grace plus 6000 for one who stays away.
    const Case cases[] = {
        {"reads again at once", 1, true, 6000},
        {"reads again within the grace", 2000, true, 2000 + 6000},
        {"never reads again", 0, false, TransmitGraceMs + 6000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        UseRemoteCaller(1);
        LoopbackSetRoom(false);
        const uint64_t start = ClockMilliseconds();
        // Both globals are set before the hook goes in, because the hook reads them at each step
        // of the clock.
        ReadsAgainAfterMs = c.ReadsAgainAfterMs;
        TimedOutAtMs = 0;
        SetManualClockHook(ReadAgainAfterTheTimeOut);
        EXPECT_EQ(End([] {
                      // Nothing in the body halts: the loop ends because DoorWrite gives up on the
                      // blocked line and ends the door with ExitCtsTimeout.
                      for (;;)
                          DoorWrite({0, 7, 0}, "a long display the caller no longer reads");
                  }),
                  ExitCtsTimeout);
        ASSERT_NE(TimedOutAtMs, 0u); // seen at the first step of the clock after it
        EXPECT_GE(TimedOutAtMs - start, TransmitTimeoutMs);
        EXPECT_LT(TimedOutAtMs - start, TransmitTimeoutMs + 200);
        const uint64_t ended = ClockMilliseconds() - TimedOutAtMs;
        // The hook may see the time-out a clock step late, which makes the measured time a little
        // short; the 100 ms allow for that.
        EXPECT_GE(ended + 100, c.EndsAfterMs);
        EXPECT_LT(ended, c.EndsAfterMs + 200);
        const std::string sent = LoopbackTakeSent();
        EXPECT_EQ(sent.find("Returning to ") != std::string::npos, c.ClosingScreen) << sent;
        // The stamp is the same in all three cases although their waits differ, so the entry must
        // be written before the wait for the line. Index 2 is the first entry, after the two
        // header lines.
        EXPECT_EQ(CrLfLines(ErrFile()).at(2), " ! 12-22-26  12:01:31   CTS Timeout");
        TearDown();
    }
}

TEST_F(ExitChainTest, APlainCallerGetsTheClosingTextsRightUnderThePanel) {
    UseRemoteCaller(0);
    EXPECT_EQ(End([] { Halt(ExitCtsTimeout); }), ExitCtsTimeout);
    std::string sent = LoopbackTakeSent();
    EXPECT_EQ(sent.find('\x1b'), std::string::npos) << "no escape sequences for plain text";
    ASSERT_FALSE(sent.empty());
    // A form feed clears the screen of a caller without ANSI.
    EXPECT_EQ(sent[0], '\f');
    std::string lastPanelLine = ExitPanelLine(18) + "\r\n";
    std::size_t at = sent.find(lastPanelLine);
    ASSERT_NE(at, std::string::npos);
    // Compares everything after the panel. Without cursor positioning, a single empty line
    // separates the panel from the texts, and nothing may follow them.
    EXPECT_EQ(sent.substr(at + lastPanelLine.size()),
              "\r\nYou have 42 Min Remaining\r\nReturning to The Wall Bbs\r\n");
    EXPECT_EQ(CrLfLines(ErrFile()).at(2), " ! 12-22-26  12:00:31   CTS Timeout");
}

TEST_F(ExitChainTest, ThePanelIsThreeFramesAroundALetteredBrickWall) {
    CallerInfo.GraphicsMode = 1; // a local call in colour
    // The rows below are counted from the top, so the panel must start on an empty screen.
    DoorClearScreen();
    DrawExitPanel();
    EXPECT_EQ(Row(1), std::string(80, ' '));
    EXPECT_EQ(Row(2), std::string(80, ' '));
    // 2 + 18 + 1 = 21 lines put the cursor on row 22, the row where the closing texts start for an
    // ANSI caller.
    EXPECT_EQ(LocalScreen.CursorRow, 22) << "two blank lines, 18 panel lines, one blank line";
    const std::string six(6, ' ');
    // 6 spaces, a frame of 1 + 65 + 1 = 67 characters and 7 spaces fill the 80 columns. Each frame
    // further in loses two columns on either side: 67, 63, 59, and 55 for the wall.
    EXPECT_EQ(Row(3), six + "\xC9" + std::string(65, '\xCD') + "\xBB" + std::string(7, ' '));
    EXPECT_EQ(Row(20), six + "\xC8" + std::string(65, '\xCD') + "\xBC" + std::string(7, ' '));
    EXPECT_EQ(Row(4).substr(6, 67), "\xBA \xDA" + std::string(61, '\xC4') + "\xBF \xBA");
    EXPECT_EQ(Row(5).substr(6, 67), "\xBA \xB3 \xDA" + std::string(57, '\xC4') + "\xBF \xB3 \xBA");
    std::string wallTop = "\xDA";
    // 26 pairs after the corner make 53 characters; the closing dash and corner bring the wall to
    // its 55.
    for (int i = 0; i < 26; i++)
        wallTop += "\xC4\xC2";
    EXPECT_EQ(Row(6).substr(6, 67), "\xBA \xB3 \xB3 " + wallTop + "\xC4\xBF \xB3 \xB3 \xBA");
    for (int r = 3; r <= 20; r++) {
        SCOPED_TRACE(r);
        EXPECT_EQ(Row(r).substr(73), std::string(7, ' ')) << "73 characters";
        EXPECT_EQ(ScreenAttrAt(LocalScreen, {r, 7}), 0x0C);
        EXPECT_EQ(ScreenAttrAt(LocalScreen, {r, 73}), 0x0C);
    }
    // The left edges step in by two columns: 7, 9, 11 and 13 for the wall. Column 71 is the right
    // edge of the second frame, 9 + 63 - 1.
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {4, 9}), 0x0A);
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {5, 11}), 0x09);
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {6, 13}), 0x06);
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {10, 71}), 0x0A);

    // The courses: a tee on each side, bricks alternating, words in light cyan set in with one
    // brick between them.
    auto isBrick = [](char c) { return c == '\xC1' || c == '\xC2'; };
    int letteredRows = 0;
    // Panel line n stands on screen row n + 2, below the two blank lines.
    for (int line = 5; line <= 14; line++) {
        int r = line + 2;
        SCOPED_TRACE(line);
        // Index 12 is column 13, where the wall begins. Its two edges leave 53 cells for bricks
        // and letters.
        std::string course = Row(r).substr(12, 55);
        EXPECT_EQ(course.front(), '\xC3');
        EXPECT_EQ(course.back(), '\xB4');
        EXPECT_EQ(course[1], line % 2 ? '\xC1' : '\xC2');
        int letters = 0;
        for (int c = 1; c <= 53; c++) {
            char ch = course[std::size_t(c)];
            // Cell c of the course is at index 12 + c of the row, and columns count from 1, hence
            // the extra 1.
            uint8_t attr = ScreenAttrAt(LocalScreen, {r, 12 + c + 1});
            if (isBrick(ch)) {
                EXPECT_EQ(attr, 0x06) << c;
                bool patternUp = (c % 2 == 1) == (line % 2 == 1);
                EXPECT_EQ(ch, patternUp ? '\xC1' : '\xC2') << c;
            } else {
                EXPECT_EQ(attr, 0x0B) << c;
                letters++;
            }
        }
        if (letters) letteredRows++;
        bool lettered = line == 5 || line == 10 || line == 12 || line == 13;
        EXPECT_EQ(letters > 0, lettered);
    }
    EXPECT_EQ(letteredRows, 4);
    std::string title = Row(7);
    std::size_t at = title.find("THE");
    ASSERT_NE(at, std::string::npos);
    // Offsets count letters plus one brick per gap: "THE" fills 0 to 2, the name 4 to 11, "WALL,"
    // 13 to 17 and the version starts at 19, leaving bricks at 3, 12 and 18.
    EXPECT_EQ(title.substr(at + 3 + 1, 8), "SKO-RI-V");
    EXPECT_EQ(title.substr(at + 13, 5), "WALL,");
    EXPECT_EQ(title.substr(at + 19, 6), "v.1.10");
    EXPECT_TRUE(isBrick(title[at + 3]) && isBrick(title[at + 12]) && isBrick(title[at + 18]));
    EXPECT_NE(Row(12).find("VORN"), std::string::npos);
    EXPECT_EQ(Row(12).substr(Row(12).find("VORN") + 5, 8), "Software");
}

} // namespace
