// The sysop's side of the door, end to end: the screen drawn on a terminal (UTF-8, colours,
// changed cells), the raw local stream on a pipe, nothing when standard output is the line, keys
// from the terminal, and the terminal given back on every way out.
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>

#include <gtest/gtest.h>

#include <string>

#include "e2e/support/harness.h"
#include "e2e/support/independent_screen.h"

namespace {

constexpr int Timeout = 15000;

// Reads until nothing has arrived for quietMs (the door waits for a key); false if output still
// flows after Timeout.
bool WaitForQuiet(DoorProcess& p, int quietMs = 700) {
    for (int waited = 0; waited < Timeout; waited += quietMs) {
        size_t before = p.SysopBytes.size() + p.CallerBytes.size();
        Pump(p, quietMs);
        if (p.SysopBytes.size() + p.CallerBytes.size() == before) return true;
    }
    return false;
}

bool HasText(const TextScreen& s) {
    for (int r = 1; r <= ScreenRows; r++)
        if (ScreenRowText(s, r).find_first_not_of(' ') != std::string::npos) return true;
    return false;
}

bool HasColour(const TextScreen& s) {
    for (int r = 1; r <= ScreenRows; r++)
        for (int c = 1; c <= ScreenColumns; c++)
            if (ScreenAttrAt(s, {r, c}) != 0x07) return true;
    return false;
}

struct SysopTerminal : ::testing::Test {
    std::string dir;
    LaunchOptions options;
    void SetUp() override {
        dir = MakeTempDir();
        WriteNodeFiles(dir, NodeOptions());
        options.Program = BuildPath("skoriv");
        options.WorkDir = dir;
        options.Env = {"RA=" + dir}; // a system directory: no warning pause
    }
    // The pty as the program left it: line editing and echo back, and the alternate screen left
    // after it was last entered.
    void ExpectTerminalRestored(const DoorProcess& p) {
        termios t;
        ASSERT_TRUE(SysopTerminalSettings(p, t));
        EXPECT_TRUE(t.c_lflag & ICANON);
        EXPECT_TRUE(t.c_lflag & ECHO);
        EXPECT_TRUE(t.c_lflag & ISIG);
        EXPECT_TRUE(t.c_iflag & ICRNL);
        size_t entered = p.SysopBytes.rfind("\x1b[?1049h");
        size_t left = p.SysopBytes.rfind("\x1b[?1049l");
        ASSERT_NE(entered, std::string::npos);
        ASSERT_NE(left, std::string::npos);
        EXPECT_GT(left, entered);
        EXPECT_GT(p.SysopBytes.rfind("\x1b[?25h"), entered);
    }
};

TEST_F(SysopTerminal, ScreenIsDrawnInColourAndCtrlCEndsWithTheTerminalRestored) {
    DoorProcess p;
    ASSERT_TRUE(Launch(options, p));
    ASSERT_TRUE(WaitForSysopBytes(p, "\x1b[?1049h", Timeout)) << p.SysopBytes;
    ASSERT_TRUE(WaitFor(
        p, [&] { return HasText(p.Sysop) && HasColour(p.Sysop); }, Timeout))
        << ScreenDump(p.Sysop);
    ASSERT_TRUE(WaitForQuiet(p)) << "output never stopped";
    termios t;
    ASSERT_TRUE(SysopTerminalSettings(p, t));
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG)) << "the door's terminal is in raw mode";

    // Nothing new to show: an idle door draws nothing more (a status bar clock aside, which
    // changes a few cells of rows 24-25 at most every five seconds).
    size_t idleFrom = p.SysopBytes.size();
    Pump(p, 1200);
    EXPECT_LT(p.SysopBytes.size() - idleFrom, 400u);

    SendSysopKeys(p, "\x03"); // Ctrl-C on the terminal is Ctrl-Break
    EXPECT_TRUE(WaitForSysopText(p, "^C", Timeout)) << ScreenDump(p.Sysop);
    EXPECT_EQ(WaitForExit(p, Timeout), 255);
    ExpectTerminalRestored(p);
}

TEST_F(SysopTerminal, TheTerminalShowsWhatThePipeCarries) {
    // The same door twice, up to its first wait for a key: once drawn on a terminal, once with
    // the raw local stream on a pipe. Rows 1-23 (the text stream's part of the screen) match cell
    // for cell: characters through UTF-8 and back, colours through ANSI and back.
    DoorProcess drawn;
    ASSERT_TRUE(Launch(options, drawn));
    ASSERT_TRUE(WaitFor(
        drawn, [&] { return HasText(drawn.Sysop); }, Timeout));
    ASSERT_TRUE(WaitForQuiet(drawn)) << "output never stopped";

    std::string pipeDir = MakeTempDir();
    WriteNodeFiles(pipeDir, NodeOptions());
    LaunchOptions pipeOptions = options;
    pipeOptions.WorkDir = pipeDir;
    pipeOptions.Env = {"RA=" + pipeDir};
    pipeOptions.SysopPty = false;
    DoorProcess piped;
    ASSERT_TRUE(Launch(pipeOptions, piped));
    ASSERT_TRUE(WaitFor(
        piped, [&] { return HasText(piped.Sysop); }, Timeout));
    ASSERT_TRUE(WaitForQuiet(piped)) << "output never stopped";
    EXPECT_EQ(piped.SysopBytes.find("\x1b[?1049h"), std::string::npos);

    for (int r = 1; r <= 23; r++) {
        EXPECT_EQ(ScreenRowText(drawn.Sysop, r), ScreenRowText(piped.Sysop, r))
            << "row " << r << ScreenDump(drawn.Sysop) << ScreenDump(piped.Sysop);
        for (int c = 1; c <= ScreenColumns; c++) {
            if (ScreenRowText(piped.Sysop, r)[c - 1] == ' ') continue;
            EXPECT_EQ(ScreenAttrAt(drawn.Sysop, {r, c}), ScreenAttrAt(piped.Sysop, {r, c}))
                << "column " << c << ", row " << r;
        }
    }
    EXPECT_EQ(drawn.Sysop.CursorColumn, piped.Sysop.CursorColumn);
    EXPECT_EQ(drawn.Sysop.CursorRow, piped.Sysop.CursorRow);

    SendSysopKeys(piped, "\x03");
    EXPECT_EQ(WaitForExit(piped, Timeout), 255);
    EXPECT_NE(piped.SysopBytes.find("^C\r\n"), std::string::npos);
    SendSysopKeys(drawn, "\x03");
    EXPECT_EQ(WaitForExit(drawn, Timeout), 255);
}

// On a terminal of 24 rows (xterm's default) the sysop sees the bottom 24 of the screen's 25:
// both status rows and the text above them, the top row left out; the debug log says so once.
// On 25 rows nothing of that: the same door draws what it always drew.
TEST_F(SysopTerminal, AShortTerminalShowsTheBottomOfTheScreen) {
    struct Run {
        DoorProcess Door;
        PyteView View;
        std::string Log;
    };
    Run runs[2];
    for (int i = 0; i < 2; i++) {
        const int rows = i == 0 ? 25 : 24;
        SCOPED_TRACE(std::to_string(rows) + " rows");
        std::string node = MakeTempDir();
        WriteNodeFiles(node, NodeOptions());
        LaunchOptions o = options;
        o.WorkDir = node;
        o.Env = {"RA=" + node, "KZ_DEBUG=ON"};
        o.Program = node + "/skoriv"; // the debug log lands beside the program
        WriteFile(o.Program, ReadFile(BuildPath("skoriv")));
        chmod(o.Program.c_str(), 0755);
        o.SysopRows = rows;
        Run& run = runs[i];
        ASSERT_TRUE(Launch(o, run.Door));
        ASSERT_TRUE(WaitForSysopText(run.Door, "Would you like Instructions?", Timeout))
            << ScreenDump(run.Door.Sysop);
        ASSERT_TRUE(WaitForQuiet(run.Door)) << "output never stopped";
        std::string error;
        ASSERT_TRUE(ReadWithPyte(run.Door.SysopBytes, StreamEncoding::Utf8, run.View, error, rows))
            << error;
        SendSysopKeys(run.Door, "\x03");
        EXPECT_EQ(WaitForExit(run.Door, Timeout), 255);
        run.Log = ReadFile(node + "/DEBUG01.KZD");
    }
    const PyteView& tall = runs[0].View;
    const PyteView& shortView = runs[1].View;
    ASSERT_EQ(tall.Text.size(), 25u);
    ASSERT_EQ(shortView.Text.size(), 24u);
    EXPECT_NE(tall.Text[23].find("Demo Caller"), std::string::npos) << tall.Dump();
    EXPECT_NE(tall.Text[24].find("Security"), std::string::npos) << tall.Dump();
    // The two doors ran one after the other: a minute may have passed between them, so the
    // minutes left are left out of the comparison.
    auto sameMinute = [](std::string row) {
        const std::size_t at = row.find("Time : ");
        if (at != std::string::npos && at + 9 <= row.size()) row.replace(at + 7, 2, "??");
        return row;
    };
    for (int r = 1; r <= 24; r++)
        EXPECT_EQ(sameMinute(shortView.Text[r - 1]), sameMinute(tall.Text[r]))
            << "row " << r << shortView.Dump();
    EXPECT_EQ(shortView.ColoursAt(2, 23).Bg, tall.ColoursAt(2, 24).Bg);
    EXPECT_EQ(Occurrences(runs[1].Log, "Sysop's terminal is short: 24 rows"), 1) << runs[1].Log;
    EXPECT_EQ(runs[0].Log.find("terminal is short"), std::string::npos) << runs[0].Log;
    EXPECT_FALSE(runs[0].Log.empty());
}

TEST_F(SysopTerminal, AFatalSignalStillRestoresTheTerminal) {
    DoorProcess p;
    ASSERT_TRUE(Launch(options, p));
    ASSERT_TRUE(WaitFor(
        p, [&] { return HasText(p.Sysop); }, Timeout))
        << ScreenDump(p.Sysop);
    ASSERT_TRUE(WaitForQuiet(p)) << "output never stopped";
    kill(p.Pid, SIGSEGV);
    int code = WaitForExit(p, Timeout);
    EXPECT_NE(code, 0);
    EXPECT_NE(code, -1);
    ExpectTerminalRestored(p);
}

TEST_F(SysopTerminal, GarbageAndAFloodOfKeysLeaveTheDoorWorking) {
    DoorProcess p;
    ASSERT_TRUE(Launch(options, p));
    ASSERT_TRUE(WaitFor(
        p, [&] { return HasText(p.Sysop); }, Timeout))
        << ScreenDump(p.Sysop);
    ASSERT_TRUE(WaitForQuiet(p)) << "output never stopped";
    std::string garbage = std::string("\0\xff\x1b[\x1b[12;\x1bO\xc3", 12) + "\x1b[" +
                          std::string(1000, '9') + "\xe2\x96";
    // Keys the door ignores wherever it waits: F3-F9 switch status pages, cursor keys nothing.
    std::string flood;
    for (int i = 0; i < 3000; i++)
        flood += i % 2 ? "\x1b[A" : "\x1bOR";
    SendSysopKeys(p, garbage + flood);
    ASSERT_TRUE(WaitForQuiet(p)) << "output never stopped";
    SendSysopKeys(p, "\x03");
    EXPECT_EQ(WaitForExit(p, Timeout), 255) << ScreenDump(p.Sysop);
    ExpectTerminalRestored(p);
}

TEST_F(SysopTerminal, NothingIsShownWhenStandardOutputIsTheLine) {
    NodeOptions node;
    node.Port = "COM1";
    WriteNodeFiles(dir, node);
    options.LineIsStdio = true;
    options.Env.push_back("FOSSIL=COM1=stdio");
    DoorProcess p;
    ASSERT_TRUE(Launch(options, p));
    ASSERT_TRUE(WaitFor(
        p, [&] { return HasText(p.Caller); }, Timeout))
        << ScreenDump(p.Caller);
    ASSERT_TRUE(WaitForQuiet(p)) << "output never stopped";
    EXPECT_EQ(p.SysopBytes, ""); // the pty is standard error only, and nothing went there
    termios t;
    ASSERT_TRUE(SysopTerminalSettings(p, t));
    EXPECT_TRUE(t.c_lflag & ICANON)
        << "a terminal that is neither screen nor keyboard stays as it is";
    CloseLine(p);
    EXPECT_EQ(WaitForExit(p, Timeout), 1); // carrier lost
    EXPECT_EQ(p.SysopBytes, "");
}

} // namespace
