// The harness itself, on small shell scripts: the pty and its size, the clean environment, the
// pipes and the caller's line, exit codes, time-outs, the node files, and pyte's reading of a
// stream.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>

#include "e2e/support/harness.h"
#include "e2e/support/independent_screen.h"

namespace {

// Always writes to script.sh, so a second call with the same directory replaces the earlier script
// and returns the same path. The file needs its execute bits because the harness starts it by that
// path.
std::string Script(const std::string& dir, const std::string& body) {
    std::string path = dir + "/script.sh";
    WriteFile(path, "#!/bin/sh\n" + body + "\n");
    chmod(path.c_str(), 0755);
    return path;
}

// The script stops at read after its last line of output, so waiting for that line means
// everything above it has been drawn too. The size takes row 1, which puts the coloured text on
// row 2.
TEST(Harness, PtyIs80x25WithACleanEnvironmentAndDecodesUtf8) {
    // Set in the test's own process and left out of o.Env: the script must print an empty value
    // after leak=, or the parent's environment has come through.
    setenv("SKORIV_HARNESS_LEAK", "1", 1);
    std::string dir = MakeTempDir();
    LaunchOptions o;
    o.WorkDir = dir;
    o.Env = {"NODE_SETTING=7", "TERM=xterm"};
    o.Program =
        Script(dir, "stty size\n"
                    "printf '\\033[1;31mRed\\033[0m \\342\\226\\221\\n'\n"
                    "echo \"leak=$SKORIV_HARNESS_LEAK node=$NODE_SETTING term=$TERM dir=$(pwd)\"\n"
                    "read line; echo \"got $line\"; exit 3");
    DoorProcess p;
    ASSERT_TRUE(Launch(o, p));
    ASSERT_TRUE(WaitForSysopText(p, "term=xterm", 5000)) << ScreenDump(p.Sysop);
    EXPECT_TRUE(ScreenContains(p.Sysop, "25 80")) << ScreenDump(p.Sysop);
    EXPECT_TRUE(ScreenContains(p.Sysop, "leak= node=7 term=xterm dir=" + dir))
        << ScreenDump(p.Sysop);
    // The script's three octal bytes are the UTF-8 form of U+2591, the light shade, which the
    // screen keeps as CP437 byte B0.
    EXPECT_TRUE(ScreenContains(p.Sysop, "Red \xb0")) << ScreenDump(p.Sysop);
    // Bold red is PC colour 4 plus the bright bit 8, so 0C; column 4 is the space after the reset,
    // back at 07.
    EXPECT_EQ(ScreenAttrAt(p.Sysop, {2, 1}), 0x0C);
    EXPECT_EQ(ScreenAttrAt(p.Sysop, {2, 4}), 0x07);
    // A terminal's Enter key is CR, which the pty turns into the LF that read waits for. The pipe
    // and socket tests have no terminal in between and send LF themselves.
    SendSysopKeys(p, "hello\r");
    EXPECT_TRUE(WaitForSysopText(p, "got hello", 5000)) << ScreenDump(p.Sysop);
    EXPECT_EQ(WaitForExit(p, 5000), 3);
    EXPECT_TRUE(p.SysopEof);
}

// Keys go in by standard input, while standard output and standard error both end up in
// SysopBytes. The script blocks on each read in turn, which fixes the order of the two lines.
TEST(Harness, PipesAndTheCallerLineOnDescriptor3) {
    std::string dir = MakeTempDir();
    LaunchOptions o;
    o.WorkDir = dir;
    o.SysopPty = false;
    o.LineSocket = true;
    o.Program = Script(dir, "read k; echo \"key $k\"\n"
                            "printf 'to line\\r\\n' >&3\n"
                            "read l <&3; echo \"line $l\" >&2");
    DoorProcess p;
    ASSERT_TRUE(Launch(o, p));
    SendSysopKeys(p, "abc\n");
    ASSERT_TRUE(WaitForCallerText(p, "to line", 5000)) << ScreenDump(p.Caller);
    SendCallerKeys(p, "xyz\n");
    EXPECT_TRUE(WaitForSysopText(p, "line xyz", 5000)) << ScreenDump(p.Sysop);
    EXPECT_EQ(WaitForExit(p, 5000), 0);
    // The exact match also shows that pipes add nothing: a pty would echo the keys and put a CR
    // before each LF.
    EXPECT_EQ(p.SysopBytes, "key abc\nline xyz\n");
    EXPECT_EQ(p.CallerBytes, "to line\r\n");
    EXPECT_TRUE(p.LineEof);
}

// With LineIsStdio the caller has standard input and output, and only standard error still reaches
// the sysop's pty. The script says hello only if its input is not a terminal, so the first wait
// checks both directions' wiring.
TEST(Harness, LineOnStandardInputAndOutput) {
    std::string dir = MakeTempDir();
    LaunchOptions o;
    o.WorkDir = dir;
    o.LineIsStdio = true;
    o.Program = Script(dir, "[ -t 2 ] && echo 'stderr is the pty' >&2\n"
                            "[ -t 0 ] || echo hello\n"
                            "read x; echo \"got $x\" >&2");
    DoorProcess p;
    ASSERT_TRUE(Launch(o, p));
    ASSERT_TRUE(WaitForCallerText(p, "hello", 5000)) << ScreenDump(p.Caller);
    SendCallerKeys(p, "it\n");
    EXPECT_TRUE(WaitForSysopText(p, "got it", 5000)) << ScreenDump(p.Sysop);
    EXPECT_TRUE(ScreenContains(p.Sysop, "stderr is the pty")) << ScreenDump(p.Sysop);
    EXPECT_EQ(WaitForExit(p, 5000), 0);
}

TEST(Harness, ClosingTheLineIsSeenAsItsEnd) {
    std::string dir = MakeTempDir();
    LaunchOptions o;
    o.WorkDir = dir;
    o.LineSocket = true;
    // cat returns only at end of file on descriptor 3, so "closed" appears only once the script's
    // end has seen the hang-up.
    o.Program = Script(dir, "cat <&3 >/dev/null; echo closed");
    DoorProcess p;
    ASSERT_TRUE(Launch(o, p));
    CloseLine(p);
    EXPECT_EQ(p.LineFd, -1);
    EXPECT_TRUE(WaitForSysopText(p, "closed", 5000)) << ScreenDump(p.Sysop);
    EXPECT_EQ(WaitForExit(p, 5000), 0);
}

TEST(Harness, ExitCodesTimeOutsAndNoZombies) {
    std::string dir = MakeTempDir();
    LaunchOptions o;
    o.WorkDir = dir;

    o.Program = Script(dir, "kill -TERM $$");
    DoorProcess killed;
    ASSERT_TRUE(Launch(o, killed));
    // Death by a signal is reported the way a shell does it: 128 plus the signal number, 143 for
    // SIGTERM.
    EXPECT_EQ(WaitForExit(killed, 5000), 128 + SIGTERM);

    // exec lets sleep take over the shell's process id, so killing that id ends sleep itself and
    // leaves no orphan behind.
    o.Program = Script(dir, "exec sleep 30");
    DoorProcess hanging;
    ASSERT_TRUE(Launch(o, hanging));
    pid_t pid = hanging.Pid;
    EXPECT_EQ(WaitForExit(hanging, 200), -1);
    EXPECT_EQ(kill(pid, 0), -1); // killed and reaped: no such process any more
    EXPECT_EQ(errno, ESRCH);

    {
        // Nobody waits for this one: leaving the block destroys the DoorProcess, and that alone
        // must kill and reap the child. Signal 0 would still succeed on a zombie, so ESRCH proves
        // the reaping. The id is copied out because the struct is gone by then.
        DoorProcess forgotten;
        ASSERT_TRUE(Launch(o, forgotten));
        pid = forgotten.Pid;
    }
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);

    o.Program = dir + "/no-such-program";
    DoorProcess missing;
    ::testing::TestPartResultArray failures;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &failures);
        // A failed start returns false and also records a test failure, which the reporter above
        // catches so that it does not fail this test; exactly one is expected.
        EXPECT_FALSE(Launch(o, missing));
    }
    EXPECT_EQ(failures.size(), 1);
}

TEST(Harness, NodeFilesAsTheBbsWritesThem) {
    std::string dir = MakeTempDir();
    NodeOptions n;
    n.Port = "COM1";
    n.Graphics = 0;
    n.Minutes = 12;
    n.FirstName = "Jane";
    n.LastName = "Doe";
    n.PasswordWanted = "Y";
    n.Password = "SECRET";
    WriteNodeFiles(dir, n);
    EXPECT_EQ(ReadFile(dir + "/DORINFO1.DEF"),
              "DEMO BBS\r\nDemo\r\nSysop\r\nCOM1\r\n38400 BAUD,N,8,1\r\n0\r\nJane\r\nDoe\r\n"
              "Springfield, Il\r\n0\r\n100\r\n12\r\n");
    EXPECT_EQ(ReadFile(dir + "/skoriv.cfg"), "Demo Sysop\r\nDemo BBS\r\nY\r\nSECRET\r\n");
    std::string exitInfo = ReadFile(dir + "/EXITINFO.BBS");
    ASSERT_EQ(exitInfo.size(), 2363u);
    // The name is stored with its length in front: byte 241 holds 8, bytes 242 to 249 hold "Jane
    // Doe". The next two checks require zeros from byte 250 to the end and before byte 241.
    EXPECT_EQ(exitInfo.substr(241, 9), "\x08Jane Doe");
    EXPECT_EQ(exitInfo.find_first_not_of('\0', 250), std::string::npos);
    EXPECT_EQ(exitInfo.find_first_not_of('\0'), 241u);

    // A fresh directory, since the files of the first call would otherwise still be found.
    std::string bare = MakeTempDir();
    n.WriteConfig = n.WriteExitInfo = false;
    WriteNodeFiles(bare, n);
    EXPECT_TRUE(ReadFile(bare + "/DORINFO1.DEF").size() > 0);
    struct stat st;
    EXPECT_NE(stat((bare + "/skoriv.cfg").c_str(), &st), 0);
    EXPECT_NE(stat((bare + "/EXITINFO.BBS").c_str(), &st), 0);
}

// pyte reads cursor movement, colours, the PC's glyph bytes, form feed and clears as a caller's
// terminal does; each stream shows one known cell, and the comparison reports a cell that differs.
TEST(Harness, PyteReadsTheCallersStreamAsATerminalDoes) {
    struct Case {
        const char* bytes;
        // Both count from 1. In the third case the cursor goes to row 3, column 3, then up two
        // rows; Q moves it to column 4 and four steps right make column 8, row 1.
        int column, row;
        // The attribute holds the background in the high digit and the foreground in the low one,
        // with 8 for bright: 1;33;44 is blue 1 behind bright yellow E, so 1E.
        uint8_t ch, attr;
    } cases[] = {
        {"\x1b[5;10HX", 10, 5, 'X', 0x07},
        {"\x1b[1;33;44mY", 1, 1, 'Y', 0x1E},
        {"\x1b[3;3H\x1b[2AQ\x1b[4CR", 8, 1, 'R', 0x07},
        {"\x03\x0e\x1b[31m\x7f", 3, 1, 0x7F, 0x04},
        {"\xc9\xcd\xbb", 2, 1, 0xCD, 0x07},
        {"\tT", 9, 1, 'T', 0x07},
        {"junk\fF", 1, 1, 'F', 0x07},
        {"\x1b[5;5Hjunk\x1b[2JZ", 1, 1, 'Z', 0x07}, // ESC [ 2 J homes, as ANSI.SYS does
        {"\x1b[9;9H\x1b\x01", 9, 9, 0x01, 0x07},    // a broken sequence drops only the ESC
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        TextScreen view;
        std::string error;
        ASSERT_TRUE(ReadWithPyte(c.bytes, StreamEncoding::Cp437, view, error)) << error;
        // The cast matters where char is signed: a byte such as CD would otherwise be negative and
        // never equal the expected value.
        EXPECT_EQ(uint8_t(ScreenRowText(view, c.row)[std::size_t(c.column - 1)]), c.ch)
            << ScreenDump(view);
        EXPECT_EQ(ScreenAttrAt(view, {c.row, c.column}), c.attr);
    }

    TextScreen ours, view;
    ScreenReset(ours);
    ScreenWrite(ours, "\x1b[2;5H\x1b[1;32mgreen");
    std::string error;
    ASSERT_TRUE(ReadWithPyte("\x1b[2;5H\x1b[1;32mgreen", StreamEncoding::Cp437, view, error));
    EXPECT_EQ(ScreenDifferences(ours, view), "");
    // Cells counts from 0, so this is row 2, column 6: the "r" of "green", which starts at column
    // 5.
    ours.Cells[1][5].Attr = 0x0A | 0x80; // blinking: pyte keeps no blink, so still the same
    EXPECT_EQ(ScreenDifferences(ours, view), "");
    // Without the bright bit the colour really differs, 02 against 0A. The cursor is moved as
    // well, so the report must list both; pyte's stands at column 10, just after the five letters.
    ours.Cells[1][5].Attr = 0x02;
    ours.CursorColumn = 1;
    EXPECT_EQ(ScreenDifferences(ours, view),
              "column 6, row 2: ours 72/02, theirs 72/0A\n"
              "cursor: ours at column 1, row 2; theirs at column 10, row 2\n");

    // The sysop's terminal gets UTF-8.
    ASSERT_TRUE(ReadWithPyte("\x1b[0;91;44m\xe2\x95\x94", StreamEncoding::Utf8, view, error));
    // The UTF-8 bytes are U+2554, a double-line corner, C9 in CP437. Code 91 is bright red without
    // bold, 0C, and on blue gives 1C.
    EXPECT_EQ(uint8_t(ScreenRowText(view, 1)[0]), 0xC9);
    EXPECT_EQ(ScreenAttrAt(view, {1, 1}), 0x1C);
}

} // namespace
