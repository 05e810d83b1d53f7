// A local ANSI session of build/skoriv in a pseudo-terminal: write an entry on the main wall,
// read it back in its colours on the sysop's screen (read by pyte as well), create a wall and find
// it in the list.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "e2e/support/harness.h"
#include "e2e/support/independent_screen.h"

namespace {

constexpr int Timeout = 20000;

// Waits for text, then types keys.
void Answer(DoorProcess& p, std::string_view text, std::string_view keys) {
    ASSERT_TRUE(WaitForSysopText(p, text, Timeout)) << "waiting for " << text << "\n"
                                                    << ScreenDump(p.Sysop);
    SendSysopKeys(p, keys);
}

TEST(WallSession, WriteReadCreateAndList) {
    const std::string dir = MakeTempDir();
    WriteNodeFiles(dir, NodeOptions());
    DoorProcess p;
    LaunchOptions o;
    o.Program = BuildPath("skoriv");
    o.WorkDir = dir;
    ASSERT_TRUE(Launch(o, p));

    Answer(p, "Would you like Instructions?", "n");
    Answer(p, "-=Press any key to contuine=-", " ");

    // Write a red entry on the main wall.
    Answer(p, "ead the wall", "w");
    Answer(p, "What wall would you like to write to?", "");
    Answer(p, "missing file: CMENU.ANS", "1"); // no wall made yet: the list's own message
    Answer(p, "Q=Quit", "r");
    Answer(p, "Line 1:", "Hello from the e2e wall\r");
    Answer(p, "Line 2:", "\r");
    Answer(p, "Handle(Y/N)?", "n\r");
    Answer(p, "Enter your choice:", "s");

    // Read it back: the wall's own colours on the sysop's screen.
    Answer(p, "ead the wall", "r");
    Answer(p, "What wall would you like to Read?", "");
    Answer(p, "missing file: CMENU.ANS", "1");
    ASSERT_TRUE(WaitForSysopText(p, "-=Press Any Key To Continue=-", Timeout))
        << ScreenDump(p.Sysop);
    const int text = RowOf(p.Sysop, "Hello from the e2e wall");
    const int from = RowOf(p.Sysop, "From: Demo Caller");
    const int title = RowOf(p.Sysop, "The Sko-Ri-V Wall");
    ASSERT_GT(text, 0) << ScreenDump(p.Sysop);
    ASSERT_GT(from, 0);
    ASSERT_GT(title, 0);
    EXPECT_EQ(ScreenAttrAt(p.Sysop, {text, 1}) & 7, 4);  // red paint
    EXPECT_EQ(ScreenAttrAt(p.Sysop, {from, 1}) & 7, 7);  // the white From line
    EXPECT_EQ(ScreenAttrAt(p.Sysop, {title, 1}) & 7, 7); // banner line 2 is white for red paint
    EXPECT_EQ(ScreenAttrAt(p.Sysop, {title + 1, 1}) & 7, 4);
    TextScreen view;
    EXPECT_TRUE(AgreesOnAnIndependentTerminal(p, ScreenSide::Sysop, view));
    EXPECT_EQ(ScreenRowText(view, text).substr(0, 23), "Hello from the e2e wall")
        << ScreenDump(view);
    EXPECT_EQ(ScreenAttrAt(view, {text, 1}) & 7, 4);
    EXPECT_EQ(ScreenAttrAt(view, {from, 1}) & 7, 7);
    EXPECT_EQ(ScreenAttrAt(view, {title + 1, 1}) & 7, 4);
    SendSysopKeys(p, " ");

    // Create a wall; it is wall 2 and the chooser lists it.
    Answer(p, "ead the wall", "c");
    Answer(p, "Choose a name for your wall:", "Graffiti Corner\r");
    Answer(p, "ead the wall", "r");
    Answer(p, " 2: Graffiti Corner Created By: Demo Caller", "2");
    ASSERT_TRUE(WaitForSysopText(p, "-=Press Any Key To Continue=-", Timeout))
        << ScreenDump(p.Sysop);
    EXPECT_GT(RowOf(p.Sysop, "Graffiti Corner Created By: Demo Caller"), 0) << ScreenDump(p.Sysop);
    SendSysopKeys(p, " ");
    Answer(p, "ead the wall", "q");
    EXPECT_EQ(WaitForExit(p, Timeout), 0) << ScreenDump(p.Sysop);

    EXPECT_EQ(ReadFile(dir + "/CMENU.ANS"), " 2: Graffiti Corner Created By: Demo Caller\r\n");
    EXPECT_EQ(ReadFile(dir + "/WALL2.SKV"), "Graffiti Corner Created By: Demo Caller\r\n");
    RemoveTree(dir);
}

// Another program holds the walls' lock: the door waiting for it still ends at once on the end
// signals, through the exit chain, with nothing written.
TEST(WallSession, ALockHeldElsewhereYieldsToTheEndSignals) {
    for (auto [signal, code] : {std::pair{SIGTERM, 255}, std::pair{SIGHUP, 1}}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string dir = MakeTempDir();
        WriteNodeFiles(dir, NodeOptions());
        const int lock = open((dir + "/WALLS.LCK").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
        DoorProcess p;
        LaunchOptions o;
        o.Program = BuildPath("skoriv");
        o.WorkDir = dir;
        ASSERT_TRUE(Launch(o, p));
        Answer(p, "Would you like Instructions?", "n");
        Answer(p, "-=Press any key to contuine=-", " ");
        Answer(p, "ead the wall", "w");
        Answer(p, "missing file: CMENU.ANS", "1");
        Answer(p, "Q=Quit", "r");
        Answer(p, "Line 1:", "Never written\r");
        Answer(p, "Line 2:", "\r");
        Answer(p, "Handle(Y/N)?", "n\r");
        Answer(p, "Enter your choice:", "s");
        usleep(500000); // the door waits for the lock now
        ::kill(p.Pid, signal);
        EXPECT_EQ(WaitForExit(p, 10000), code) << ScreenDump(p.Sysop);
        EXPECT_FALSE(std::filesystem::exists(dir + "/WALL1.SKV"));
        close(lock);
        RemoveTree(dir);
    }
}

} // namespace
