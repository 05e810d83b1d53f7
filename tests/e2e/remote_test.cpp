// Remote callers end to end: build/skoriv with the caller on a socket pair (FOSSIL=COM1=fd:3,
// DORINFO1.DEF naming COM1), and once through a real telnet client.
//
// The telnet run: the test listens on two local TCP ports and relays between them in a thread.
// The door connects to one (FOSSIL=COM1=tcp:127.0.0.1:P+telnet), the telnet client, in its own
// pseudo-terminal, to the other; the client's terminal is the caller's screen. Both ends are
// clients of the test, so nothing races a listener, and the relay passes bytes unchanged, so the
// telnet commands are the client's own.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

#include "e2e/support/harness.h"
#include "e2e/support/independent_screen.h"
#include "platform/screen.h"

namespace {

constexpr int Timeout = 15000;

std::string Row(const TextScreen& s, int row) {
    return ScreenRowText(s, row);
}

struct RemoteCall {
    std::string Dir;
    DoorProcess Door;
};

void StartRemote(RemoteCall& call, int graphics) {
    call.Dir = MakeTempDir();
    NodeOptions node;
    node.Port = "COM1";
    node.Graphics = graphics;
    WriteNodeFiles(call.Dir, node);
    LaunchOptions o;
    o.Program = BuildPath("skoriv");
    o.WorkDir = call.Dir;
    o.Env = {"FOSSIL=COM1=fd:3"};
    o.LineSocket = true;
    ASSERT_TRUE(Launch(o, call.Door));
}

// The caller's side of a session, followed in the bytes received: each wait looks only after
// what the previous wait found (a plain caller's screen is never cleared, so the screen still
// shows earlier menus).
struct CallerView {
    DoorProcess& P;
    std::size_t Mark = 0;
    // Waits for text after the mark and moves the mark past it.
    bool Next(std::string_view text) {
        return WaitFor(
            P,
            [&] {
                std::size_t at = P.CallerBytes.find(text, Mark);
                if (at == std::string::npos) return false;
                Mark = at + text.size();
                return true;
            },
            Timeout);
    }
    std::string Tail() const { return P.CallerBytes.substr(Mark); }
};

#define NEXT(view, text)                                                                           \
    ASSERT_TRUE((view).Next(text)) << "waiting for " << (text) << ":" << ScreenDump((view).P.Caller)

// pyte's reading of the caller's screen, which must agree with ours cell by cell.
TextScreen CallerOnPyte(const DoorProcess& p) {
    TextScreen view;
    EXPECT_TRUE(AgreesOnAnIndependentTerminal(p, ScreenSide::Caller, view));
    return view;
}

const char* MenuPrompt(bool ansi) {
    return ansi ? "Enter your choice: " : "Enter Choice:";
}

// Title, no instructions, the logo for an ANSI caller: up to the main menu's prompt.
void ToMenu(CallerView& c, bool ansi) {
    NEXT(c, "VORN Software");
    NEXT(c, "Would you like Instructions?");
    EXPECT_GT(RowOf(CallerOnPyte(c.P), "VORN Software"), 0);
    SendCallerKeys(c.P, "n");
    if (ansi) {
        NEXT(c, "-=Press any key to contuine=-");
        EXPECT_GT(RowOf(CallerOnPyte(c.P), "v. 1.10"), 0);
        SendCallerKeys(c.P, " ");
    }
    NEXT(c, ansi ? "uit to the BBS" : "uit back to BBS");
    NEXT(c, MenuPrompt(ansi));
    const TextScreen menu = CallerOnPyte(c.P);
    const int prompt = RowOf(menu, MenuPrompt(ansi));
    ASSERT_GT(prompt, 0) << ScreenDump(menu);
    if (ansi) {
        // The framed menu: the prompt on row 22 in yellow, the cursor after it.
        EXPECT_EQ(prompt, 22);
        EXPECT_EQ(menu.CursorRow, 22);
        EXPECT_EQ(ScreenAttrAt(menu, {22, 1}), 0x0E);
        EXPECT_EQ(menu.CursorColumn, 20);
        EXPECT_EQ(ScreenRowText(menu, 14).substr(43, 17), "(Q)uit to the BBS");
        EXPECT_EQ(ScreenAttrAt(menu, {14, 44}), 0x09);
        EXPECT_EQ(ScreenAttrAt(menu, {14, 45}), 0x0B);
    } else {
        EXPECT_GT(RowOf(menu, "uit back to BBS"), 0) << ScreenDump(menu);
    }
}

std::size_t EscCount(std::string_view bytes) {
    return std::size_t(std::count(bytes.begin(), bytes.end(), '\x1b'));
}

// Writes a one-line entry on wall 1, signed with the caller's name, then reads wall 1.
void WriteAndRead(CallerView& c, bool ansi, const std::string& dir) {
    SendCallerKeys(c.P, "w");
    NEXT(c, "What wall would you like to write to?");
    SendCallerKeys(c.P, "1");
    NEXT(c, "Pick a Color of Spray Paint:");
    SendCallerKeys(c.P, "g");
    NEXT(c, "Line 1:");
    SendCallerKeys(c.P, "Over the line\r");
    NEXT(c, "Line 2:");
    SendCallerKeys(c.P, "\r");
    NEXT(c, "Would you like to have a Handle(Y/N)?");
    SendCallerKeys(c.P, "n\r");
    NEXT(c, "(S)ave (A)bort (R)edo");
    NEXT(c, "Enter your choice: ");
    SendCallerKeys(c.P, "s");
    NEXT(c, MenuPrompt(ansi));
    std::string wall = ReadFile(dir + "/WALL1.SKV");
    EXPECT_NE(wall.find("\x1b[37mFrom: Demo Caller\r\n\x1b[32mOver the line\r\n"),
              std::string::npos)
        << wall;

    SendCallerKeys(c.P, "r");
    NEXT(c, "What wall would you like to Read?");
    SendCallerKeys(c.P, "1");
    std::size_t readingFrom = c.Mark;
    NEXT(c, "From: Demo Caller");
    NEXT(c, "Over the line");
    NEXT(c, "-=Press Any Key To Continue=-");
    // The entry read back in the wall's colours: the white From line, the green paint.
    const TextScreen wallView = CallerOnPyte(c.P);
    const int from = RowOf(wallView, "From: Demo Caller");
    ASSERT_GT(from, 0) << ScreenDump(wallView);
    EXPECT_EQ(ScreenRowText(wallView, from + 1).substr(0, 13), "Over the line");
    EXPECT_EQ(ScreenAttrAt(wallView, {from, 1}) & 7, 7);
    EXPECT_EQ(ScreenAttrAt(wallView, {from + 1, 1}) & 7, 2);
    if (!ansi) {
        // The wall file's own colour sequences are passed on as stored; nothing else of ours.
        EXPECT_EQ(EscCount(std::string_view(c.P.CallerBytes).substr(readingFrom)), EscCount(wall));
    }
    SendCallerKeys(c.P, " ");
    NEXT(c, MenuPrompt(ansi));
}

TEST(RemoteCaller, AnsiAndPlainCallersPlayAWholeVisit) {
    for (int graphics : {1, 0}) {
        bool ansi = graphics == 1;
        SCOPED_TRACE(ansi ? "ANSI caller" : "plain caller");
        RemoteCall call;
        StartRemote(call, graphics);
        DoorProcess& p = call.Door;
        CallerView c{p};
        ToMenu(c, ansi);
        if (!ansi) {
            EXPECT_EQ(EscCount(p.CallerBytes), 0u) << "a plain caller got an escape sequence";
        }
        // The sysop sees the call, with the status bar on the last two rows.
        EXPECT_TRUE(WaitForSysopText(p, ansi ? "uit to the BBS" : "uit back to BBS", Timeout))
            << ScreenDump(p.Sysop);
        EXPECT_NE(Row(p.Sysop, 24).find("Demo Caller"), std::string::npos) << ScreenDump(p.Sysop);
        EXPECT_NE(Row(p.Sysop, 25).find("Sko-ri-v Wall"), std::string::npos) << ScreenDump(p.Sysop);
        EXPECT_FALSE(ScreenContains(p.Caller, "Sko-ri-v Wall"))
            << "the status bar reached the caller";

        WriteAndRead(c, ansi, call.Dir);
        if (!ansi) {
            std::string wall = ReadFile(call.Dir + "/WALL1.SKV");
            EXPECT_EQ(EscCount(p.CallerBytes), EscCount(wall));
        }
        SendCallerKeys(p, "q");
        EXPECT_EQ(WaitForExit(p, Timeout), 0) << ScreenDump(p.Sysop);
        RemoveTree(call.Dir);
    }
}

TEST(RemoteCaller, CursorAndFunctionKeysAreNoKeysOfTheGame) {
    // A terminal's keys that the game has no use for, some split over two writes, at the main
    // menu (right: C, Create), the colour choice (down: B, Blue), in the editor, and at the last
    // question (up: A, Abort). None of them may choose, nor reach the wall.
    RemoteCall call;
    StartRemote(call, 1);
    DoorProcess& p = call.Door;
    CallerView c{p};
    ToMenu(c, true);
    auto split = [&](std::string_view first, std::string_view second) {
        SendCallerKeys(p, first);
        Pump(p, 20);
        SendCallerKeys(p, second);
    };
    split("\x1b", "[C");
    SendCallerKeys(p, "w");
    NEXT(c, "What wall would you like to write to?");
    SendCallerKeys(p, "1");
    NEXT(c, "Pick a Color of Spray Paint:");
    split("\x1b[", "B");
    SendCallerKeys(p, "g");
    NEXT(c, "Line 1:");
    split("Over\x1b[D\x1b[1~\x1b", "[3~\x1b[2~\x1b[5~\x1bO");
    split("P\x1b[1;5C", " the line\x1b[[A\x1bOA\r");
    NEXT(c, "Line 2:");
    SendCallerKeys(p, "\r");
    NEXT(c, "Would you like to have a Handle(Y/N)?");
    SendCallerKeys(p, "n\r");
    NEXT(c, "(S)ave (A)bort (R)edo");
    NEXT(c, "Enter your choice: ");
    split("\x1b", "[A");
    SendCallerKeys(p, "s");
    NEXT(c, MenuPrompt(true));
    const std::string wall = ReadFile(call.Dir + "/WALL1.SKV");
    EXPECT_NE(wall.find("\x1b[37mFrom: Demo Caller\r\n\x1b[32mOver the line\r\n"),
              std::string::npos)
        << wall;
    SendCallerKeys(p, "q");
    EXPECT_EQ(WaitForExit(p, Timeout), 0) << ScreenDump(p.Sysop);
    RemoveTree(call.Dir);
}

TEST(RemoteCaller, StandardInputAndOutputAsTheLine) {
    std::string dir = MakeTempDir();
    NodeOptions node;
    node.Port = "COM1";
    WriteNodeFiles(dir, node);
    LaunchOptions o;
    o.Program = BuildPath("skoriv");
    o.WorkDir = dir;
    o.Env = {"FOSSIL=COM1=stdio"};
    o.LineIsStdio = true;
    DoorProcess p;
    ASSERT_TRUE(Launch(o, p));
    CallerView c{p};
    ToMenu(c, true);
    SendCallerKeys(p, "q");
    EXPECT_EQ(WaitForExit(p, Timeout), 0) << ScreenDump(p.Sysop);
    RemoveTree(dir);
}

TEST(RemoteCaller, LineClosedAtTheMenuEndsAsCarrierLost) {
    RemoteCall call;
    StartRemote(call, 1);
    DoorProcess& p = call.Door;
    CallerView c{p};
    ToMenu(c, true);
    CloseLine(p);
    EXPECT_EQ(WaitForExit(p, Timeout), 1) << ScreenDump(p.Sysop);
    RemoveTree(call.Dir);
}

TEST(RemoteCaller, FloodOfJunkAtTheMenuLeavesTheDoorWorking) {
    RemoteCall call;
    StartRemote(call, 1);
    DoorProcess& p = call.Door;
    CallerView c{p};
    ToMenu(c, true);
    // A megabyte of every byte value but the menu's keys: NUL, 0xFF, escape sequences cut short.
    std::string junk;
    const std::string menuKeys = "@CQRWcqrw";
    while (junk.size() < (1u << 20)) {
        for (int b = 0; b < 256; b++)
            if (menuKeys.find(char(b)) == std::string::npos) junk += char(b);
        junk += "[";
    }
    // Each sequence cut short ends at the NUL after it, the last one too: otherwise the q after the
    // flood would be its final byte.
    junk += '\0';
    // Written as fast as the door takes it, the screens drained meanwhile.
    std::string_view rest = junk;
    for (int waited = 0; !rest.empty() && waited < 120000;) {
        ssize_t n = send(p.LineFd, rest.data(), rest.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            rest.remove_prefix(std::size_t(n));
        } else {
            ASSERT_TRUE(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) << "the line broke";
            Pump(p, 10);
            waited += 10;
        }
    }
    ASSERT_TRUE(rest.empty()) << "the door stopped taking input";
    SendCallerKeys(p, "q");
    EXPECT_EQ(WaitForExit(p, 60000), 0) << ScreenDump(p.Sysop);
    RemoveTree(call.Dir);
}

TEST(RemoteCaller, LineThatDiesWhileTheDoorSendsEndsAsCarrierLost) {
    RemoteCall call;
    call.Dir = MakeTempDir();
    NodeOptions node;
    node.Port = "COM1";
    WriteNodeFiles(call.Dir, node);
    std::string list;
    for (int i = 0; list.size() < (1u << 20); i++)
        list += " " + std::to_string(i) + ": a wall\r\n";
    WriteFile(call.Dir + "/cmenu.ans", list);
    LaunchOptions o;
    o.Program = BuildPath("skoriv");
    o.WorkDir = call.Dir;
    o.Env = {"FOSSIL=COM1=fd:3"};
    o.LineSocket = true;
    ASSERT_TRUE(Launch(o, call.Door));
    DoorProcess& p = call.Door;
    CallerView c{p};
    ToMenu(c, true);
    SendCallerKeys(p, "r");
    NEXT(c, ": a wall");
    CloseLine(p); // in the middle of the list
    EXPECT_EQ(WaitForExit(p, Timeout), 1) << ScreenDump(p.Sysop);
    RemoveTree(call.Dir);
}

TEST(RemoteCaller, TheSysopsScreenEndsALongListAsTheCallersDoes) {
    // A list of thousands of coloured lines, most of which scroll away on the sysop's screen
    // before it is drawn again: the rows it shows at the end are the list's last lines, each in
    // its colour, as a terminal that is not ours reads the sysop's terminal.
    RemoteCall call;
    StartRemote(call, 1);
    const int lines = 5000;
    const uint8_t pcColour[] = {4, 2, 6, 1, 5, 3, 7}; // ANSI 31-37 as PC colours
    std::string list;
    for (int i = 0; i < lines; i++)
        list += "\x1b[3" + std::to_string(1 + i % 7) + "m Wall " + std::to_string(i) + ": " +
                std::string(std::size_t(i % 50), '=') + "\r\n";
    WriteFile(call.Dir + "/cmenu.ans", list); // read when the caller asks for the list
    DoorProcess& p = call.Door;
    CallerView c{p};
    ToMenu(c, true);
    SendCallerKeys(p, "r");
    const std::string last = " Wall " + std::to_string(lines - 1) + ": ";
    NEXT(c, last);
    ASSERT_TRUE(WaitForSysopText(p, last, Timeout)) << ScreenDump(p.Sysop);
    Pump(p, 500); // whatever the door shows after the list
    TextScreen view;
    ASSERT_TRUE(AgreesOnAnIndependentTerminal(p, ScreenSide::Sysop, view));
    int row = 0;
    for (int r = 1; r <= 23; r++)
        if (Row(view, r).starts_with(last)) row = r;
    ASSERT_GT(row, 12) << ScreenDump(view);
    for (int r = row, i = lines - 1; r >= 1; r--, i--) {
        SCOPED_TRACE(r);
        const std::string text =
            " Wall " + std::to_string(i) + ": " + std::string(std::size_t(i % 50), '=');
        EXPECT_EQ(Row(view, r), text + std::string(80 - text.size(), ' '));
        // the colour, with the brightness and background the list started with
        EXPECT_EQ(ScreenAttrAt(view, {r, 2}),
                  (ScreenAttrAt(view, {row, 2}) & 0xF8) | pcColour[i % 7]);
    }
    RemoveTree(call.Dir);
}

TEST(RemoteCaller, NoDriverForTheCallersPort) {
    // The line named in FOSSIL is a descriptor the door did not inherit.
    std::string dir = MakeTempDir();
    NodeOptions node;
    node.Port = "COM1";
    WriteNodeFiles(dir, node);
    LaunchOptions o;
    o.Program = BuildPath("skoriv");
    o.WorkDir = dir;
    o.Env = {"FOSSIL=COM1=fd:7"};
    o.SysopPty = false;
    DoorProcess p;
    ASSERT_TRUE(Launch(o, p));
    EXPECT_EQ(WaitForExit(p, Timeout), 0) << p.SysopBytes;
    EXPECT_NE(p.SysopBytes.find("FOSSIL: COM1=fd:7: descriptor 7 is not open\n"), std::string::npos)
        << p.SysopBytes;
    EXPECT_NE(p.SysopBytes.find("\aFossil not installed"), std::string::npos) << p.SysopBytes;
    RemoveTree(dir);
}

// ---- Through a telnet client ------------------------------------------------------------

int Listen(int* port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

int AcceptWithin(int listener, int ms) {
    pollfd p{listener, POLLIN, 0};
    if (poll(&p, 1, ms) != 1) return -1;
    return accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
}

// Accepts one connection on each listener and passes bytes between them until one side ends
// or stop is set.
void Relay(int doorListener, int clientListener, std::atomic<bool>& stop,
           std::atomic<bool>& ended) {
    int door = AcceptWithin(doorListener, Timeout);
    int client = door >= 0 ? AcceptWithin(clientListener, Timeout) : -1;
    char buf[16384];
    while (door >= 0 && client >= 0 && !stop) {
        pollfd fds[2] = {{door, POLLIN, 0}, {client, POLLIN, 0}};
        if (poll(fds, 2, 50) <= 0) continue;
        bool done = false;
        for (int i = 0; i < 2 && !done; i++) {
            if (!fds[i].revents) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0 || write(fds[1 - i].fd, buf, std::size_t(n)) != n) done = true;
        }
        if (done) break;
    }
    if (door >= 0) close(door);
    if (client >= 0) close(client);
    ended = true;
}

// Pumps the caller's telnet terminal until it shows text, keeping the sysop's side drained.
bool TelnetShows(DoorProcess& telnet, DoorProcess& door, std::string_view text) {
    for (int waited = 0; waited < Timeout; waited += 20) {
        if (ScreenContains(telnet.Sysop, text)) return true;
        Pump(telnet, 10);
        Pump(door, 10);
    }
    return ScreenContains(telnet.Sysop, text);
}

TEST(RemoteCaller, ThroughATelnetClient) {
    int doorPort = 0, clientPort = 0;
    int doorListener = Listen(&doorPort), clientListener = Listen(&clientPort);
    ASSERT_GE(doorListener, 0);
    ASSERT_GE(clientListener, 0);
    std::atomic<bool> stop{false}, ended{false};
    std::thread relay(Relay, doorListener, clientListener, std::ref(stop), std::ref(ended));

    std::string dir = MakeTempDir();
    NodeOptions node;
    node.Port = "COM1";
    WriteNodeFiles(dir, node);
    std::string script = dir + "/caller.sh";
    WriteFile(script, "#!/bin/sh\nexec telnet 127.0.0.1 " + std::to_string(clientPort) + "\n");
    chmod(script.c_str(), 0755);

    LaunchOptions door;
    door.Program = BuildPath("skoriv");
    door.WorkDir = dir;
    door.Env = {"FOSSIL=COM1=tcp:127.0.0.1:" + std::to_string(doorPort) + "+telnet"};
    DoorProcess d;
    ASSERT_TRUE(Launch(door, d));
    LaunchOptions caller;
    caller.Program = script;
    caller.WorkDir = dir;
    DoorProcess t;
    ASSERT_TRUE(Launch(caller, t));

    EXPECT_TRUE(TelnetShows(t, d, "Would you like Instructions?")) << ScreenDump(t.Sysop);
    SendSysopKeys(t, "n");
    EXPECT_TRUE(TelnetShows(t, d, "-=Press any key to contuine=-")) << ScreenDump(t.Sysop);
    SendSysopKeys(t, " ");
    EXPECT_TRUE(TelnetShows(t, d, "uit to the BBS")) << ScreenDump(t.Sysop);
    SendSysopKeys(t, "w");
    EXPECT_TRUE(TelnetShows(t, d, "What wall would you like to write to?")) << ScreenDump(t.Sysop);
    SendSysopKeys(t, "1");
    EXPECT_TRUE(TelnetShows(t, d, "Pick a Color of Spray Paint:")) << ScreenDump(t.Sysop);
    SendSysopKeys(t, "y");
    EXPECT_TRUE(TelnetShows(t, d, "Line 1:")) << ScreenDump(t.Sysop);
    // The client's Enter arrives as CR NUL or CR LF and must end the line as one CR: a second
    // line end would leave line 2 empty and skip straight to the handle question.
    SendSysopKeys(t, "By telnet\r");
    EXPECT_TRUE(TelnetShows(t, d, "Line 2:")) << ScreenDump(t.Sysop);
    // The door echoes; the client, told WILL ECHO, does not echo locally as well.
    EXPECT_TRUE(ScreenContains(t.Sysop, "Line 1:By telnet")) << ScreenDump(t.Sysop);
    SendSysopKeys(t, "Second\r");
    EXPECT_TRUE(TelnetShows(t, d, "Line 3:")) << ScreenDump(t.Sysop);
    SendSysopKeys(t, "\r");
    EXPECT_TRUE(TelnetShows(t, d, "Would you like to have a Handle(Y/N)?")) << ScreenDump(t.Sysop);
    SendSysopKeys(t, "n\r");
    EXPECT_TRUE(TelnetShows(t, d, "(S)ave (A)bort (R)edo")) << ScreenDump(t.Sysop);
    SendSysopKeys(t, "s");
    EXPECT_TRUE(TelnetShows(t, d, "uit to the BBS")) << ScreenDump(t.Sysop);
    EXPECT_NE(ReadFile(dir + "/WALL1.SKV").find("\x1b[33mBy telnet\r\n\x1b[33mSecond\r\n"),
              std::string::npos);
    SendSysopKeys(t, "q");
    EXPECT_EQ(WaitForExit(d, Timeout), 0) << ScreenDump(d.Sysop);
    stop = true;
    relay.join();
    close(doorListener);
    close(clientListener);
    RemoveTree(dir);
}

} // namespace
