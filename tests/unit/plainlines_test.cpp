// Displays of many whole plain lines, which go out many lines at a time and leave out of the
// sysop's screen the lines that scroll away unseen: the caller gets the same bytes, a stop key
// ends the display after the same byte, and the sysop's screen is the one the bytes give one at
// a time. The caller is on the loopback line.
#include "door/callerinfo.h"
#include "door/input.h"
#include "door/showfile.h"
#include "door/status.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/readiness.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "unit/support/door_fixture.h"
#include "unit/support/io_uring_host.h"
#include "unit/support/one_at_a_time.h"
#include "unit/support/same_screen.h"
#include "unit/support/temp_dir.h"

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

// A wall-like file: coloured lines of many lengths (some as wide as the screen, so that row 23
// keeps the colours of older, longer lines past the end of the shorter ones), empty lines,
// bright and background colours, CP437 glyphs. Every few dozen lines one that the display shows
// on its own: a tab, a code, and unless wide is false a line wider than the screen.
std::string WallFile(int lines, bool wide = true) {
    std::string f;
    for (int k = 0; k < lines; ++k) {
        const std::string colour = "\x1b[" + std::to_string(k % 3) + ";3" + std::to_string(k % 8) +
                                   (k % 5 == 0 ? ";44" : "") + "m";
        switch (k % 97) {
        case 40:
            f += "a tab\there\r\n";
            continue;
        case 41:
            if (!wide) break;
            f += std::string(100, 'w') + "\r\n";
            continue;
        case 42:
            f += "a code \x06W in it\r\n";
            continue;

        default:
            break;
        }
        if (k % 11 == 0) {
            f += "\r\n";
        } else if (k % 13 == 0) {
            f += colour + std::string(80, char('A' + k % 26)) + "\r\n";
        } else if (k % 17 == 0) {
            f += "\xb0\xb1\xb2\xdb " + colour + "bricks\x1b[0m\r\n";
        } else if (k % 2 == 0) { // a colour, then text only
            f += colour + "Wall " + std::to_string(k) + std::string(std::size_t(k % 29), '-') +
                 "\r\n";
        } else {
            f += colour + "Line " + std::to_string(k) + std::string(std::size_t(k % 37), '.') +
                 "\x1b[1;3" + std::to_string(k % 7) + "m end\r\n";
        }
    }
    return f;
}

// What the display sends for WallFile: the code ^F W is the caller's first name.
std::string Sent(std::string file) {
    for (std::size_t at; (at = file.find("\x06W")) != std::string::npos;)
        file.replace(at, 2, "John");
    return file;
}

// The sysop's screen the bytes give one at a time, from start, with rows 24 and 25 (the status
// bar's, when it is on) taken from got.
TextScreen OneAtATime(const TextScreen& start, std::string_view sent, bool statusBar,
                      const TextScreen& got) {
    TextScreen reference = start;
    WriteOneAtATime(reference, sent, statusBar);
    if (statusBar) {
        for (int row : {24, 25}) {
            std::memcpy(reference.Cells[row - 1], got.Cells[row - 1], sizeof reference.Cells[0]);
            reference.RowDirty[row - 1] = got.RowDirty[row - 1];
        }
    }
    return reference;
}

// The sysop's keyboard on a pipe in place of standard input, with its readiness watch: a quiet
// keyboard lets a run go out without a cut, as on a real terminal.
struct WatchedKeyboard {
    int SavedStdin = -1;
    int WriteEnd = -1;
    bool Start() {
        int fds[2];
        if (pipe(fds) != 0) return false;
        SavedStdin = dup(0);
        dup2(fds[0], 0);
        close(fds[0]);
        WriteEnd = fds[1];
        KeyboardStart(false);
        return ReadinessRingFd() >= 0;
    }
    ~WatchedKeyboard() {
        KeyboardUseScript();
        if (WriteEnd >= 0) close(WriteEnd);
        if (SavedStdin >= 0) {
            dup2(SavedStdin, 0);
            close(SavedStdin);
        }
    }
};

class PlainLinesTest : public DoorFixture {
  protected:
    void SetUp() override {
        DoorFixture::SetUp();
        ASSERT_TRUE(work_.Make("plainlines"));
        UseRemoteCaller(1);
        DoorTick();
        CallerInfo.UserFirstName = "John";
        Status.SnoopOn = true;
        ScreenReset(LocalScreen);
    }
    void TearDown() override {
        work_.Remove();
        DoorFixture::TearDown();
    }
    void Put(const std::string& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    std::string Show(const std::string& name) {
        LoopbackTakeSent();
        EXPECT_EQ(HaltCodeOf([&] { ShowFile(0, 0, 0, name, ""); }), -1) << "the display halted";
        return LoopbackTakeSent();
    }
    // The file shown with the status bar from its last row: the caller gets it as it is, and
    // the sysop's screen is the one its bytes give one at a time.
    void ExpectShownAsOneAtATime(const std::string& file) {
        Status.StatusLineOn = true;
        Put("WALL.TXT", file);
        ScreenMoveCursor(LocalScreen, {23, 1});
        const TextScreen start = LocalScreen;
        ASSERT_EQ(Show("WALL.TXT"), file);
        ExpectSameScreen(LocalScreen, OneAtATime(start, file, true, LocalScreen));
    }
    TempWorkDir work_;
};

TEST_F(PlainLinesTest, TheSysopsScreenIsTheOneTheBytesGiveOneAtATime) {
    const std::string file = WallFile(700), sent = Sent(file);
    struct Case {
        const char* Name;
        bool StatusBar, StopKeys, Watched;
        int StartRow; // where the display begins on the sysop's screen
    } cases[] = {
        {"status bar, no stop keys", true, false, false, 1},
        {"status bar, from its last row", true, false, false, 23},
        {"status bar, stop keys, a quiet watched keyboard", true, true, true, 5},
        {"status bar, stop keys, a keyboard looked at every 64 checks", true, true, false, 1},
        {"no status bar", false, false, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        WatchedKeyboard keyboard;
        if (c.Watched && (!HostHasIoUring() || !keyboard.Start())) continue;
        ScreenReset(LocalScreen);
        Status.StatusLineOn = c.StatusBar;
        if (c.StopKeys) SetStopKeys(true, MakeCharSet("S"));
        Put("WALL.TXT", file);
        ScreenMoveCursor(LocalScreen, {c.StartRow, 1});
        const TextScreen start = LocalScreen;
        ASSERT_EQ(Show("WALL.TXT"), sent);
        ExpectSameScreen(LocalScreen, OneAtATime(start, sent, c.StatusBar, LocalScreen));
        ClearStopKeys();
    }
}

TEST_F(PlainLinesTest, LongLinesLeftOutLeaveTheirColoursBehindShortOnes) {
    // Row 23 keeps the colours of the cells the lines wrote; the short lines at the end, all
    // drawn, leave the colours of the long ones (left out) in the rest of each row.
    std::string file;
    for (int k = 0; k < 100; ++k) {
        const std::string colour = "\x1b[" + std::to_string(k % 2) + ";3" + std::to_string(k % 8) +
                                   ";4" + std::to_string(k % 5) + "m";
        if (k % 2 == 0)
            file += colour + std::string(70 - k % 7, 'L') + "\r\n";
        else
            file +=
                colour + std::string(30, 'M') + "\x1b[1m" + std::string(35 + k % 9, 'N') + "\r\n";
    }
    for (int k = 0; k < 60; ++k)
        file += "s" + std::to_string(k) + "\r\n";
    ExpectShownAsOneAtATime(file);
}

TEST_F(PlainLinesTest, AColourSetInALineLeftOutColoursTheLinesAfterIt) {
    // The same sequence after two colours a background apart, and two sequences alike in all
    // but their last bytes after the same colour, in lines that scroll away unseen; the lines
    // after them have no colour of their own.
    std::string file = "\x1b[0;31mred \x1b[1mbold\r\n\x1b[0;31;41mred on red \x1b[1mbold\r\n"
                       "\x1b[0mx\r\n\x1b[0;35;44mon blue\r\n\x1b[0mx\r\n\x1b[0;35;47mon white\r\n";
    for (int k = 0; k < 40; ++k)
        file += "plain " + std::to_string(k) + "\r\n";
    ExpectShownAsOneAtATime(file);
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {22, 1}), 0x75); // magenta on white
}

TEST_F(PlainLinesTest, AStopKeyEndsTheDisplayAfterTheByteItCameWith) {
    // The caller's key comes with byte n: at the start, in the first lines, in a line drawn after
    // many left out, on a line's end, in the last line.
    WatchedKeyboard keyboard;
    if (!HostHasIoUring() || !keyboard.Start()) GTEST_SKIP() << "io_uring is not available here";
    const std::string file = WallFile(300), sent = Sent(file);
    Status.StatusLineOn = true;
    Put("WALL.TXT", file);
    const std::size_t lineEnd = sent.find("\r\n", 9000) + 2;
    for (std::size_t n : {std::size_t(1), std::size_t(70), std::size_t(9001), lineEnd - 1, lineEnd,
                          sent.size() - 3}) {
        SCOPED_TRACE(n);
        ScreenReset(LocalScreen);
        const TextScreen start = LocalScreen;
        SetStopKeys(true, MakeCharSet("S"));
        LoopbackReceiveAfterSent(n, "s");
        EXPECT_EQ(Show("WALL.TXT"), sent.substr(0, n));
        EXPECT_TRUE(Keys.OutputStopped);
        ExpectSameScreen(LocalScreen, OneAtATime(start, sent.substr(0, n), true, LocalScreen));
        ClearStopKeys();
        Keys.PendingKey = 0;
    }
}

TEST_F(PlainLinesTest, TheLineTheCarrierIsLostInIsFinishedAndTheDisplayEnds) {
    const std::string file = WallFile(300), sent = Sent(file);
    Status.StatusLineOn = true;
    Put("WALL.TXT", file);
    for (std::size_t n : {std::size_t(100), std::size_t(9001)}) {
        SCOPED_TRACE(n);
        UseRemoteCaller(1);
        ScreenReset(LocalScreen);
        const TextScreen start = LocalScreen;
        LoopbackTakeSent();
        LoopbackLoseCarrierAfterSent(n);
        EXPECT_EQ(HaltCodeOf([] { ShowFile(0, 0, 0, "WALL.TXT", ""); }), 1);
        const std::size_t lineEnd = sent.find("\r\n", n - 1) + 2;
        const std::string got = LoopbackTakeSent();
        EXPECT_EQ(got, sent.substr(0, lineEnd));
        ExpectSameScreen(LocalScreen, OneAtATime(start, got, true, LocalScreen));
    }
}

TEST_F(PlainLinesTest, WithTheSysopsEchoOffNothingIsDrawn) {
    Status.StatusLineOn = true;
    Status.SnoopOn = false;
    Put("WALL.TXT", WallFile(200));
    ScreenMoveCursor(LocalScreen, {23, 1});
    const TextScreen start = LocalScreen;
    EXPECT_EQ(Show("WALL.TXT"), Sent(WallFile(200)));
    ExpectSameScreen(LocalScreen, OneAtATime(start, "", true, LocalScreen)); // the bar aside
}

TEST_F(PlainLinesTest, APipedLocalStreamStillCarriesEveryLine) {
    // Standard output is a pipe: the raw local stream goes there, and no line may be left out
    // of it. (No line is wider than the screen, so each is followed by the status bar's line end.)
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    fflush(stdout);
    const int savedStdout = dup(1);
    dup2(fds[1], 1);
    close(fds[1]);
    ConsoleStart(false);
    ASSERT_EQ(CurrentConsoleMode(), ConsoleMode::Pipe);
    Status.StatusLineOn = true;
    const std::string file = WallFile(300, false), sent = Sent(file);
    Put("WALL.TXT", file);
    ScreenMoveCursor(LocalScreen, {23, 1});
    const TextScreen start = LocalScreen;
    EXPECT_EQ(Show("WALL.TXT"), sent);
    PresentScreen();
    ConsoleUseMemory();
    dup2(savedStdout, 1);
    close(savedStdout);
    std::string stream;
    char buf[65536];
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        stream.append(buf, std::size_t(n));
    close(fds[0]);
    // Each line of the display, then the status bar's own line end after it.
    std::size_t at = 0;
    for (std::size_t line = 0; line < sent.size();) {
        const std::size_t end = sent.find("\r\n", line) + 2;
        const std::string expected = sent.substr(line, end - line) + "\r\n";
        ASSERT_EQ(stream.compare(at, expected.size(), expected), 0) << "line at byte " << line;
        at += expected.size();
        line = end;
    }
    EXPECT_EQ(at, stream.size());
    ExpectSameScreen(LocalScreen, OneAtATime(start, sent, true, LocalScreen));
}

} // namespace
