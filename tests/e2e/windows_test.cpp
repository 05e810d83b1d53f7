// The Windows build's door (skoriv.exe of the cross build in SKORIV_WIN_BUILD_DIR, which
// `make test-windows` makes) called end to end under Wine. The cross build's board.exe
// (tests/win/board) takes the caller as a Windows board does: it listens on 127.0.0.1 or opens a
// COM port, writes DOOR32.SYS with the line's handle and starts the door with it inherited. This
// side is the caller, on a TCP connection to the board or on a pseudo-terminal that Wine's COM
// port leads to.
//
// A visit through the Windows door gives the caller the same bytes as the Linux door given the
// same DOOR32.SYS and the same keys, and leaves the same wall; eight callers at once on one door
// directory all land whole; a hang-up and a caller who stops reading end the call as on Linux.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "e2e/support/harness.h"
#include "e2e/support/independent_screen.h"
#include "e2e/support/tool_run.h"
#include "e2e/support/wine_board.h"
#include "platform/clock.h"

namespace fs = std::filesystem;

namespace {

constexpr int Timeout = 60000; // Wine's first start in a fresh prefix takes a while

// One step of a caller's script: a text the caller waits for after the one it waited for last,
// and the keys it answers with.
struct Step {
    std::string Wait, Keys;
};

// Waits for the text among the caller's bytes from mark on, reading the board's terminal
// meanwhile (the doors' console writes wait for it), moves the mark past it and sends the keys.
::testing::AssertionResult TakeStep(DoorProcess& caller, DoorProcess* board, std::size_t& mark,
                                    const Step& s) {
    const long long deadline = MonotonicMilliseconds() + Timeout;
    const auto arrived = [&] { return caller.CallerBytes.find(s.Wait, mark) != std::string::npos; };
    while (!arrived()) {
        if (MonotonicMilliseconds() > deadline)
            return ::testing::AssertionFailure()
                   << "no \"" << s.Wait << "\" after byte " << mark << ScreenDump(caller.Caller);
        if (board) Pump(*board, 0);
        WaitFor(caller, arrived, 20);
    }
    mark = caller.CallerBytes.find(s.Wait, mark) + s.Wait.size();
    SendCallerKeys(caller, s.Keys);
    return ::testing::AssertionSuccess();
}

// The visit of the comparison: past the title, an entry in green on wall 1 without a handle,
// wall 1 read back, quit. Each step waits for the end of a prompt, so that no key comes early.
const std::vector<Step> Visit = {
    {"Would you like Instructions? (Y/N)", "n"},
    {"-=Press any key to contuine=-", " "},
    {"Enter your choice:", "w"},
    {" 1: The Main Wall Created By: The Sko-Ri-V Wall", "1"},
    {"Q=Quit", "g"},
    {"Line 1:", "Written through Wine\r"},
    {"Line 2:", "\r"},
    {"Would you like to have a Handle(Y/N)?", "n\r"},
    {"(S)ave (A)bort (R)edo", ""},
    {"Enter your choice:", "s"},
    {"Enter your choice:", "r"},
    {" 1: The Main Wall Created By: The Sko-Ri-V Wall", "1"},
    {"-=Press Any Key To Continue=-", " "},
    {"Enter your choice:", "q"},
    {"Returning to", ""},
};

std::string Door32(const std::string& handle, const std::string& name, int node) {
    return CrLf({"2", handle, "38400", "Wine Board 1.0", "1", name, "Sprayer", "100", "58", "1",
                 std::to_string(node)});
}

// The caller's bytes with the minutes of the closing screen masked: the two calls may each
// see a different number of minutes pass.
std::string MinutesMasked(std::string bytes) {
    const std::string before = "You have \x1b[0;1;33;40m";
    const std::size_t at = bytes.rfind(before);
    if (at == std::string::npos) return bytes;
    for (std::size_t i = at + before.size(); i < bytes.size() && std::isdigit(uint8_t(bytes[i]));
         i++)
        bytes[i] = '#';
    return bytes;
}

// Where two byte streams part, with what each has there, escaped; "" when they are the same.
std::string FirstDifference(const std::string& windows, const std::string& native) {
    std::size_t at = 0;
    while (at < windows.size() && at < native.size() && windows[at] == native[at])
        at++;
    if (at == windows.size() && at == native.size()) return "";
    const auto shown = [&](const std::string& bytes) {
        std::string out;
        for (char c : bytes.substr(at < 40 ? 0 : at - 40, 120))
            if (c >= ' ' && c < 0x7f)
                out += c;
            else
                out += "\\x" + std::string(1, "0123456789abcdef"[uint8_t(c) >> 4]) +
                       "0123456789abcdef"[uint8_t(c) & 15];
        return out;
    };
    return "byte " + std::to_string(at) + " of " + std::to_string(windows.size()) + " and " +
           std::to_string(native.size()) + "\nWindows: " + shown(windows) +
           "\nLinux:   " + shown(native);
}

TEST(WindowsDoor, AVisitGivesTheCallerTheLinuxDoorsBytesAndTheSameWall) {
    // The Linux door: the drop file names descriptor 3.
    DoorDir onLinux;
    fs::create_directories(onLinux.Nodes + "/node1");
    WriteFile(onLinux.Nodes + "/node1/DOOR32.SYS", Door32("3", "John Smith", 1));
    DoorProcess native;
    LaunchOptions o;
    o.Program = BuildPath("skoriv");
    o.WorkDir = onLinux.Door;
    o.Args = {"-N", "1", "-D", onLinux.Nodes + "/node1/DOOR32.SYS", "-W", onLinux.Door};
    o.LineSocket = true;
    ASSERT_TRUE(Launch(o, native));
    std::size_t mark = 0;
    for (const Step& s : Visit)
        ASSERT_TRUE(TakeStep(native, nullptr, mark, s));
    EXPECT_EQ(WaitForExit(native, Timeout), 0);

    // Under Wine, through the board: the same keys.
    DoorDir windows;
    WineBoard board;
    ASSERT_TRUE(StartBoard(board, windows, {}));
    const int port = BoardPort(board, Timeout);
    ASSERT_GT(port, 0) << board.Process.SysopBytes;
    board.Process.LineFd = Dial(port);
    ASSERT_GE(board.Process.LineFd, 0);
    mark = 0;
    for (const Step& s : Visit)
        ASSERT_TRUE(TakeStep(board.Process, nullptr, mark, s));
    EXPECT_EQ(WaitForExit(board.Process, Timeout), 0) << ReadFile(board.Log);
    EXPECT_EQ(NodeExit(board, 1), 0) << ReadFile(board.Log);
    // The board wrote the Linux door's drop file, but for the handle.
    const std::string drop = ReadFile(windows.Nodes + "/node1/DOOR32.SYS");
    ASSERT_EQ(drop.substr(0, 3), "2\r\n") << drop;
    EXPECT_EQ(drop.substr(drop.find("\r\n", 3)), Door32("", "John Smith", 1).substr(3));

    EXPECT_EQ(FirstDifference(MinutesMasked(board.Process.CallerBytes),
                              MinutesMasked(native.CallerBytes)),
              "");
    const std::string wall = ReadFile(windows.Door + "/WALL1.SKV");
    EXPECT_NE(wall.find("From: John Smith\r\n\x1b[32mWritten through Wine\r\n"), std::string::npos)
        << wall;
    EXPECT_EQ(wall, ReadFile(onLinux.Door + "/WALL1.SKV"));
    // What the caller was left with, as a terminal not ours shows it.
    TextScreen view;
    EXPECT_TRUE(AgreesOnAnIndependentTerminal(board.Process, ScreenSide::Caller, view));
    EXPECT_GT(RowOf(view, "Returning to Demo Bbs"), 0) << ScreenDump(view);
}

// Eight callers at once, each on a node of its own (the board's names "Caller 1" to "Caller 8",
// in the order it took them): every entry lands whole on the one wall, after the template's
// banner, each once.
TEST(WindowsDoor, EightCallersAtOnceOnOneDoorDirectory) {
    constexpr int Callers = 8;
    DoorDir d;
    const std::string banner = ReadFile(d.Door + "/WALL1.SKV");
    WineBoard board;
    ASSERT_TRUE(StartBoard(board, d, {"-n", std::to_string(Callers), "-u", "Caller #"}));
    const int port = BoardPort(board, Timeout);
    ASSERT_GT(port, 0) << board.Process.SysopBytes;
    std::vector<DoorProcess> callers(Callers);
    std::vector<std::size_t> marks(Callers, 0);
    for (DoorProcess& c : callers) {
        c.LineFd = Dial(port);
        ASSERT_GE(c.LineFd, 0);
    }
    const auto text = [](int k) { return "entry of caller " + std::to_string(k); };
    // What the caller k writes on node n, as the wall keeps it.
    const auto entry = [&](int n, int k) {
        return "\x1b[37mFrom: Caller " + std::to_string(n) + "\r\n\x1b[32m" + text(k) +
               "\r\n\x1b[32m" + std::string(52, '-') + "\r\n";
    };
    const auto everyone = [&](const std::function<Step(int)>& step) {
        for (int k = 0; k < Callers; k++)
            ASSERT_TRUE(TakeStep(callers[k], &board.Process, marks[k], step(k))) << "caller " << k;
    };
    const auto all = [](const char* wait, const char* keys) {
        return [=](int) { return Step{wait, keys}; };
    };
    // Each writes its entry and stops at the review; then all save at once, and quit.
    for (const std::function<Step(int)>& step : std::vector<std::function<Step(int)>>{
             all("Would you like Instructions? (Y/N)", "n"),
             all("-=Press any key to contuine=-", " "), all("Enter your choice:", "w"),
             all(" 1: The Main Wall Created By: The Sko-Ri-V Wall", "1"), all("Q=Quit", "g"),
             [&](int k) {
                 return Step{"Line 1:", text(k) + "\r"};
             },
             all("Line 2:", "\r"), all("Would you like to have a Handle(Y/N)?", "n\r"),
             all("(S)ave (A)bort (R)edo", ""), all("Enter your choice:", ""), all("", "s"),
             all("Enter your choice:", "q"), all("Returning to", "")})
        ASSERT_NO_FATAL_FAILURE(everyone(step));
    EXPECT_EQ(WaitForExit(board.Process, Timeout), 0) << ReadFile(board.Log);
    for (int node = 1; node <= Callers; node++)
        EXPECT_EQ(NodeExit(board, node), 0) << node << "\n" << ReadFile(board.Log);

    const std::string wall = ReadFile(d.Door + "/WALL1.SKV");
    ASSERT_EQ(wall.substr(0, banner.size()), banner) << wall;
    std::set<int> nodes, written;
    for (std::size_t at = banner.size(); at < wall.size();) {
        int node = 0, k = -1;
        for (int n = 1; n <= Callers; n++)
            for (int c = 0; c < Callers; c++)
                if (wall.compare(at, entry(n, c).size(), entry(n, c)) == 0) node = n, k = c;
        ASSERT_GT(node, 0) << "no whole entry at byte " << at << " of\n" << wall;
        EXPECT_TRUE(nodes.insert(node).second) << "node " << node << " twice";
        EXPECT_TRUE(written.insert(k).second) << "caller " << k << " twice";
        at += entry(node, k).size();
    }
    EXPECT_EQ(nodes, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(written, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

// A caller who hangs up at the title, and one whom the board lost just before the door started:
// the door ends with exit code 1, "Carrier Lost" in its error file in the door directory.
TEST(WindowsDoor, AHangUpEndsTheCallWithCarrierLost) {
    struct Case {
        const char* Name;
        std::vector<std::string> Board;
        bool CallerHangsUp;
    };
    for (const Case& c :
         {Case{"the caller hangs up", {}, true}, Case{"the board hung up first", {"-x"}, false}}) {
        SCOPED_TRACE(c.Name);
        DoorDir d;
        WineBoard board;
        ASSERT_TRUE(StartBoard(board, d, c.Board));
        const int port = BoardPort(board, Timeout);
        ASSERT_GT(port, 0) << board.Process.SysopBytes;
        board.Process.LineFd = Dial(port);
        ASSERT_GE(board.Process.LineFd, 0);
        if (c.CallerHangsUp) {
            ASSERT_TRUE(
                WaitForCallerText(board.Process, "Would you like Instructions? (Y/N)", Timeout))
                << ScreenDump(board.Process.Caller);
            CloseLine(board.Process);
        }
        EXPECT_EQ(WaitForExit(board.Process, Timeout), 1) << ReadFile(board.Log);
        EXPECT_EQ(NodeExit(board, 1), 1) << ReadFile(board.Log);
        const std::string err = ReadFile(d.Door + "/SKORI01.ERR");
        EXPECT_NE(err.find("Carrier Lost"), std::string::npos) << err;
    }
}

// A line the door cannot take, or a node directory on a drive that is not there: the door ends
// at once with exit code 4 and one line on standard error, which the debug log has too, and
// writes nothing but that log.
TEST(WindowsDoor, ABadLineOrNodeDirectoryEndsTheDoorWithOneLine) {
    struct Case {
        const char* Name;
        std::string Type, Handle; // DOOR32.SYS's first two lines
        bool MissingDrive;        // -D names a drive that is not there
        std::string Line;         // what standard error says after "skoriv: "
    };
    const std::vector<Case> cases = {
        {"handle 0", "2", "0", false, "handle \"0\" on line 2 is not an open handle"},
        {"a socket never opened", "2", "999996", false,
         "handle \"999996\" on line 2 is not an open handle"},
        {"a COM port never opened", "1", "12345", false,
         "handle \"12345\" on line 2 is not an open handle"},
        {"no drive Q:", "2", "0", true,
         "the node directory Q:\\nowhere\\ given with -D does not exist: give -D the directory "
         "the board writes the drop file in"},
    };
    setenv("KZ_DEBUG", "ON", 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        DoorDir d;
        std::vector<std::string> lines = {c.Type, c.Handle,     "38400",   "Wine Board 1.0",
                                          "1",    "John Smith", "Sprayer", "100",
                                          "58",   "1",          "1"};
        WriteFile(d.Nodes + "/DOOR32.SYS", CrLf(lines));
        const std::string drop =
            c.MissingDrive ? "Q:\\nowhere\\DOOR32.SYS" : WinePath(d.Nodes + "/DOOR32.SYS");
        const std::set<std::string> before = [&] {
            std::set<std::string> names;
            for (const auto& e : fs::recursive_directory_iterator(d.Root))
                names.insert(e.path().string());
            return names;
        }();
        const ToolResult r = RunTool(std::string(SKORIV_SOURCE_DIR) + "/scripts/wine-run.sh",
                                     {WinePrefix(), WinBuildPath("skoriv.exe"), "-N", "1", "-D",
                                      drop, "-W", WinePath(d.Door)},
                                     d.Root);
        EXPECT_EQ(r.Code, 4) << r.Err;
        const std::string prefix = c.MissingDrive ? "skoriv: " : "skoriv: drop file " + drop + ": ";
        EXPECT_EQ(r.Err.substr(0, r.Err.find('\n') + 1), prefix + c.Line + "\n") << r.Err;
        const std::string debug = ReadFile(d.Door + "/DEBUG01.KZD");
        EXPECT_NE(debug.find(c.Line), std::string::npos) << debug;
        for (const auto& e : fs::recursive_directory_iterator(d.Root)) {
            const std::string name = e.path().string();
            if (before.count(name) == 0) {
                EXPECT_EQ(name, d.Door + "/DEBUG01.KZD");
            }
        }
    }
    unsetenv("KZ_DEBUG");
}

// Reads what the board's terminal gets for a while, the caller's line left unread.
void DrainBoardTerminal(WineBoard& board, int milliseconds) {
    pollfd fd{board.Process.SysopFd, POLLIN, 0};
    char buffer[4096];
    while (poll(&fd, 1, milliseconds) > 0 && (fd.revents & POLLIN)) {
        const ssize_t n = read(board.Process.SysopFd, buffer, sizeof buffer);
        if (n <= 0) break;
        board.Process.SysopBytes.append(buffer, std::size_t(n));
        milliseconds = 0;
    }
}

// A caller who stops reading while a long list comes (the wall chooser's, shown without
// pages): more than the line's buffers hold, so the door's transmit gives up after its time-out,
// a minute of the door's own clock (no faster clock reaches a program under Wine). The call ends
// with exit code 7 and "CTS Timeout" in the error file, and the closing screen still reaches the
// caller once it reads again.
TEST(WindowsDoor, ACallerWhoStopsReadingTimesOut) {
    DoorDir d;
    std::string list;
    while (list.size() < (std::size_t(8) << 20))
        list += " 9: " + std::string(70, 'x') + "\r\n";
    WriteFile(d.Door + "/cmenu.ans", list);
    WineBoard board;
    ASSERT_TRUE(StartBoard(board, d, {}));
    board.Process.LineFd = Dial(BoardPort(board, Timeout), 4096);
    ASSERT_GE(board.Process.LineFd, 0);
    ASSERT_TRUE(WaitForCallerText(board.Process, "Would you like Instructions?", Timeout))
        << ScreenDump(board.Process.Caller);
    SendCallerKeys(board.Process, "n");
    ASSERT_TRUE(WaitForCallerText(board.Process, "-=Press any key to contuine=-", Timeout));
    SendCallerKeys(board.Process, " ");
    ASSERT_TRUE(WaitForCallerText(board.Process, "Enter your choice:", Timeout));
    // The caller asks for the list and no longer reads the line.
    SendCallerKeys(board.Process, "r");
    const std::string err = d.Door + "/SKORI01.ERR";
    const long long deadline = MonotonicMilliseconds() + 3 * Timeout;
    while (!fs::exists(err) && MonotonicMilliseconds() < deadline)
        DrainBoardTerminal(board, 100);
    ASSERT_TRUE(fs::exists(err)) << "no transmit time-out";
    EXPECT_TRUE(WaitForCallerText(board.Process, "Returning to Demo Bbs", Timeout))
        << ScreenDump(board.Process.Caller);
    EXPECT_EQ(WaitForExit(board.Process, Timeout), 7) << ReadFile(board.Log);
    EXPECT_EQ(NodeExit(board, 1), 7);
    EXPECT_NE(ReadFile(err).find("CTS Timeout"), std::string::npos) << ReadFile(err);
}

// A caller on a serial line: Wine's COM8 is a link in the prefix's dosdevices to a
// pseudo-terminal's far end, the caller on its near end; the board hands the door the open COM
// handle (comm type 1).
TEST(WindowsDoor, ASerialCallerOnComEight) {
    int caller = -1, far = -1;
    char name[128] = {};
    ASSERT_EQ(openpty(&caller, &far, name, nullptr, nullptr), 0);
    termios raw{};
    tcgetattr(far, &raw);
    cfmakeraw(&raw);
    tcsetattr(far, TCSANOW, &raw);
    fcntl(caller, F_SETFL, fcntl(caller, F_GETFL) | O_NONBLOCK);
    const std::string link = WinePrefix() + "/dosdevices/com8";
    std::error_code ec;
    fs::remove(link, ec);
    fs::create_symlink(name, link);
    DoorDir d;
    WineBoard board;
    ASSERT_TRUE(StartBoard(board, d, {"-c", "COM8"}));
    board.Process.LineFd = caller;
    VisitAndWriteOnWallOne(board.Process, true, "Over COM8", Timeout);
    EXPECT_EQ(WaitForExit(board.Process, Timeout), 0) << ReadFile(board.Log);
    EXPECT_EQ(NodeExit(board, 1), 0) << ReadFile(board.Log);
    EXPECT_EQ(ReadFile(d.Nodes + "/node1/DOOR32.SYS").substr(0, 3), "1\r\n");
    EXPECT_NE(ReadFile(d.Door + "/WALL1.SKV").find("From: John Smith\r\n\x1b[32mOver COM8\r\n"),
              std::string::npos);
    // No telnet on a serial line.
    EXPECT_EQ(board.Process.CallerBytes.find("\xff\xfb\x01"), std::string::npos);
    fs::remove(link, ec);
    close(far);
}

} // namespace
