// The presentation of the local screen, in process: standard output replaced by a pseudo-terminal
// (Tty mode) or a pipe (Pipe mode) for the length of a test, and read back here.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "door/reset.h"
#include "door/status.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/halt.h"
#include "platform/screen.h"

namespace {

// Reads what fd has until it stays silent for a moment.
std::string ReadAvailable(int fd) {
    std::string bytes;
    char buf[65536];
    pollfd p = {fd, POLLIN, 0};
    while (poll(&p, 1, 100) == 1) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        bytes.append(buf, size_t(n));
    }
    return bytes;
}

// Waits up to timeoutMs for the child to end; false (the child then killed and reaped) if it
// did not.
bool ReapWithin(pid_t child, int timeoutMs, int& status) {
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (waitpid(child, &status, WNOHANG) == child) return true;
        usleep(10000);
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return false;
}

// Standard output moved to another descriptor while a test runs; gtest's own output waits.
struct StdoutRedirect : ::testing::Test {
    int savedStdout = -1;
    void Redirect(int fd) {
        fflush(stdout);
        savedStdout = dup(1);
        dup2(fd, 1);
    }
    void TearDown() override {
        ConsoleUseMemory();
        if (savedStdout >= 0) {
            dup2(savedStdout, 1);
            close(savedStdout);
        }
    }
};

struct TerminalConsole : StdoutRedirect {
    int master = -1, slave = -1;
    TextScreen shown; // the terminal, as our own driver reads what it was sent
    void SetUp() override {
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &ws), 0);
        ScreenReset(shown);
        shown.DecodeUtf8 = true;
        ScreenReset(LocalScreen);
        Redirect(slave);
        ConsoleStart(false);
    }
    void TearDown() override {
        StdoutRedirect::TearDown();
        close(slave);
        close(master);
    }
    std::string Present() {
        PresentScreen();
        std::string bytes = ReadAvailable(master);
        ScreenWrite(shown, bytes);
        return bytes;
    }
};

TEST_F(TerminalConsole, EveryCharacterAndAttributeArrivesAsItIs) {
    ASSERT_EQ(CurrentConsoleMode(), ConsoleMode::Tty);
    termios t;
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_FALSE(t.c_lflag & (ICANON | ECHO | ISIG));
    // All 256 characters, each in one of the 256 attributes, over eight screens' worth of cells.
    for (int pass = 0; pass < 4; pass++) {
        for (int i = 0; i < ScreenRows * ScreenColumns; i++) {
            int ch = (i + pass * 97) % 256, attr = (i / 7 + pass * 31) % 256;
            ScreenPutCell(LocalScreen, {i / 80 + 1, i % 80 + 1}, uint8_t(ch), uint8_t(attr));
        }
        ScreenMoveCursor(LocalScreen, {9, 17 + pass});
        std::string bytes = Present();
        EXPECT_NE(bytes.find("\x1b[?25h"), std::string::npos);
        for (int r = 1; r <= ScreenRows; r++)
            for (int c = 1; c <= ScreenColumns; c++) {
                ScreenCell want = LocalScreen.Cells[r - 1][c - 1];
                ScreenCell got = shown.Cells[r - 1][c - 1];
                ASSERT_EQ(got.Char, want.Char == 0 ? ' ' : want.Char) << c << "," << r;
                ASSERT_EQ(got.Attr, want.Attr) << c << "," << r;
            }
        EXPECT_EQ(shown.CursorColumn, 17 + pass);
        EXPECT_EQ(shown.CursorRow, 9);
    }
}

TEST_F(TerminalConsole, OnlyChangedCellsAreSent) {
    LocalStreamWrite("\x1b[1;33;44mHello\r\nworld");
    Present();
    EXPECT_TRUE(ScreenRowText(shown, 1).starts_with("Hello "));
    EXPECT_EQ(ScreenAttrAt(shown, {1, 1}), 0x1E);

    EXPECT_EQ(Present(), ""); // nothing changed, nothing sent

    ScreenPutCell(LocalScreen, {12, 40}, 0xB0, 0x4F);
    std::string bytes = Present();
    EXPECT_LT(bytes.size(), 48u) << ::testing::PrintToString(bytes);
    EXPECT_EQ(shown.Cells[11][39].Char, 0xB0);
    EXPECT_EQ(shown.Cells[11][39].Attr, 0x4F);
    EXPECT_EQ(shown.CursorColumn, 6); // back where the local cursor is
    EXPECT_EQ(shown.CursorRow, 2);

    // A cell written again with what it already holds is no change.
    ScreenPutCell(LocalScreen, {12, 40}, 0xB0, 0x4F);
    EXPECT_EQ(Present(), "");

    // The cursor alone moving is sent as a move.
    LocalStreamWrite("\x1b[20;70H");
    bytes = Present();
    EXPECT_EQ(bytes.find("\x1b[?25l"), std::string::npos);
    EXPECT_EQ(shown.CursorColumn, 70);
    EXPECT_EQ(shown.CursorRow, 20);
}

TEST_F(TerminalConsole, AResizedWindowIsDrawnAgainWhole) {
    LocalStreamWrite("\x1b[5;5Hkept");
    Present();
    EXPECT_EQ(Present(), "");
    raise(SIGWINCH);
    ScreenReset(shown);
    shown.DecodeUtf8 = true;
    std::string bytes = Present();
    EXPECT_GE(bytes.size(), size_t(ScreenRows * ScreenColumns));
    EXPECT_EQ(ScreenRowText(shown, 5).substr(4, 4), "kept");
    EXPECT_EQ(Present(), "");
}

TEST_F(TerminalConsole, LongOutputShowsUpWithoutWaitingForTheIdleWait) {
    Present();
    // A burst of output presents itself now and then; only its tail waits for PresentScreen.
    std::string bytes;
    for (int i = 0; i < 400; i++) {
        LocalStreamWrite("line of text, long enough to fill the output buffer quickly...\r\n");
        usleep(1000);
        bytes += ReadAvailable(master);
        if (!bytes.empty()) break;
    }
    EXPECT_FALSE(bytes.empty());
}

TEST_F(TerminalConsole, StopLeavesTheAlternateScreenAndRestoresTheSettings) {
    LocalStreamWrite("bye");
    ConsoleStop();
    std::string bytes = ReadAvailable(master);
    ScreenWrite(shown, bytes);
    EXPECT_TRUE(ScreenRowText(shown, 1).starts_with("bye")); // the last screen was drawn first
    EXPECT_TRUE(bytes.ends_with("\x1b[?1049l")) << ::testing::PrintToString(bytes);
    termios t;
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_TRUE(t.c_lflag & ICANON);
    EXPECT_TRUE(t.c_lflag & ECHO);
    ConsoleStop(); // twice is harmless
    PresentScreen();
    EXPECT_EQ(ReadAvailable(master), "");
}

// A sysop terminal nobody reads any more (its window hung): the end drops the leave sequence
// rather than waiting for room, and the settings are still restored. In a child, since the
// unmended door never returns; the report at the end goes to the same terminal.
TEST_F(TerminalConsole, ATerminalNobodyReadsNeverHoldsTheEnd) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(slave, 2);
        const int flags = fcntl(slave, F_GETFL);
        fcntl(slave, F_SETFL, flags | O_NONBLOCK);
        // Full once no byte more goes in, even after the line discipline had time to move on.
        const std::string fill(4096, 'x');
        for (int tries = 0; tries < 3;) {
            if (write(slave, fill.data(), fill.size()) > 0) {
                tries = 0;
            } else {
                usleep(50000);
                tries++;
            }
        }
        fcntl(slave, F_SETFL, flags);
        ConsoleReportAtStop("a report");
        ConsoleStop();
        termios t;
        _exit(tcgetattr(slave, &t) == 0 && (t.c_lflag & ICANON) ? 0 : 2);
    }
    int status = 0;
    const bool done = ReapWithin(child, 10000, status);
    ReadAvailable(master); // room for this process's own end
    ASSERT_TRUE(done) << "the end blocked on a terminal nobody reads";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "settings not restored";
}

struct PipeConsole : StdoutRedirect {
    int readEnd = -1;
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        readEnd = fds[0];
        ScreenReset(LocalScreen);
        Redirect(fds[1]);
        close(fds[1]);
        fcntl(readEnd, F_SETFL, O_NONBLOCK);
    }
    void TearDown() override {
        StdoutRedirect::TearDown();
        close(readEnd);
    }
};

TEST_F(PipeConsole, TheRawStreamGoesOutUnchangedWhenPresented) {
    ConsoleStart(false);
    ASSERT_EQ(CurrentConsoleMode(), ConsoleMode::Pipe);
    const std::string stream = "\x1b[2J\x1b[0;1;33;40mYellow \xb0\xdb\x07\r\n\x0c";
    LocalStreamWrite(stream);
    LocalStreamWriteByte(0xFF);
    EXPECT_EQ(ReadAvailable(readEnd), ""); // buffered
    PresentScreen();
    EXPECT_EQ(ReadAvailable(readEnd), stream + "\xff");
    EXPECT_TRUE(ScreenRowText(LocalScreen, 1).starts_with("Yellow \xb0\xdb"));
    EXPECT_EQ(LocalScreen.Bells, 1);
    LocalStreamWrite("end");
    ConsoleStop();
    EXPECT_EQ(ReadAvailable(readEnd), "end");
    EXPECT_FALSE(ConsoleWriteFailed());
}

TEST_F(PipeConsole, AStreamTheHostStoppedReadingIsARunTimeErrorOfTheDoor) {
    signal(SIGPIPE, SIG_IGN);
    ResetDoorState();
    UseManualClock(2026, 12, 22, 12, 0, 30);
    DoorTick();
    ConsoleStart(false);
    close(readEnd);
    readEnd = open("/dev/null", O_RDONLY); // for TearDown
    LocalStreamWrite("lost");
    PresentScreen();
    EXPECT_EQ(RunProgram([] { DoorTick(); }), 101);
    EXPECT_TRUE(ErrorAddrSet);
    EXPECT_FALSE(ConsoleWriteFailed()) << "a failure is reported once";
    ConsoleStop();
    ConsoleUseMemory();
}

// A board that logs the door's output and stopped reading: the door goes on, the stream is cut
// short (what did arrive is its start, unbroken) and nothing counts as a failed write.
TEST_F(PipeConsole, AStreamNobodyReadsNeverHoldsTheDoor) {
    std::string stream;
    for (int i = 0; stream.size() < 1'000'000; i++)
        stream += "line " + std::to_string(i) + "\r\n";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ConsoleStart(false);
        for (std::size_t at = 0; at < stream.size(); at += 1000)
            LocalStreamWrite(std::string_view(stream).substr(at, 1000));
        PresentScreen();
        ConsoleStop();
        _exit(ConsoleWriteFailed() ? 2 : 0);
    }
    int status = 0;
    const bool done = ReapWithin(child, 10000, status);
    const std::string arrived = ReadAvailable(readEnd); // also makes room for gtest's output
    ASSERT_TRUE(done) << "the door blocked in a write nobody reads";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_GT(arrived.size(), 0u);
    EXPECT_LT(arrived.size(), stream.size());
    EXPECT_EQ(arrived, stream.substr(0, arrived.size()));
}

TEST_F(PipeConsole, HiddenAndMemoryModesSendNothing) {
    ConsoleStart(true);
    EXPECT_EQ(CurrentConsoleMode(), ConsoleMode::Hidden);
    LocalStreamWrite("secret");
    PresentScreen();
    ConsoleStop();
    ConsoleUseMemory();
    LocalStreamWrite(" more");
    PresentScreen();
    EXPECT_EQ(ReadAvailable(readEnd), "");
    EXPECT_TRUE(ScreenRowText(LocalScreen, 1).starts_with("secret more")); // the screen exists
}

} // namespace
