// Callers on today's terminals, end to end over a socket pair. What a caller sees is judged by
// Debian's pyte (tests/e2e/support/pyte_screen.py), not by our own console driver: a utf8
// caller's bytes drawn as UTF-8, a cp437 caller's drawn as a CP437 BBS terminal draws them.
//
//   the same visit as cp437 and as utf8: every screen the same, cell by cell, in the same colours
//   auto against terminals that answer as UTF-8, as CP437, never, late, or with junk: the
//   answers never reach the door as keys (a password typed right after them still opens it)
//   Debian's telnet in a UTF-8 tmux window shows the logo's box characters and the title's band
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/harness.h"
#include "e2e/support/independent_screen.h"

namespace {

constexpr int Timeout = 15000;

// The caller's screen as pyte shows it, the bytes read as the caller's character set draws them.
PyteView CallerScreen(const char* charset, const std::string& bytes) {
    PyteView s;
    std::string error;
    EXPECT_TRUE(ReadWithPyte(
        bytes, std::string_view(charset) == "utf8" ? StreamEncoding::Utf8 : StreamEncoding::Cp437,
        s, error))
        << charset << ": " << error;
    return s;
}

void ExpectSameScreens(const PyteView& cp437, const PyteView& utf8) {
    for (std::size_t row = 0; row < 25 && row < cp437.Text.size() && row < utf8.Text.size();
         row++) {
        EXPECT_EQ(utf8.Text[row], cp437.Text[row]) << "row " << row + 1;
        EXPECT_EQ(utf8.Colours[row], cp437.Colours[row]) << "colours of row " << row + 1;
    }
    EXPECT_EQ(ScreenDifferences(cp437.Cells, utf8.Cells), "");
}

// One step of a visit: wait for text the screen ends with, take a picture, type keys.
struct Step {
    const char* Name;
    const char* WaitFor; // ASCII, the same bytes in both character sets
    const char* Keys;
    const char* Gone; // text of an earlier screen that a clear screen must have wiped, or ""
};

// CP437 files in the door directory: a wall list and a wall with glyphs, colours, the title's
// band characters and a clear screen of its own.
void WriteWalls(const std::string& dir) {
    WriteFile(dir + "/CMENU.ANS", "\x1b[1;33m\xda\xc4\xc4\xc4\xbf \x1b[0;36m 2: \xb0\xb1\xb2\xdb "
                                  "Caf\x82 \x1e\x1f\r\n\x1b[0m-- pick a wall --\r\n");
    WriteFile(dir + "/WALL1.SKV",
              "Wiped.\r\n\x1b[2J\x1b[1;37mFrom: Somebody\r\n\x1b[0;32m\xc9\xcd\xcd\xbb "
              "\x03\x04\x05\x06 \xe1\xe6\xf1 \x1e\x1f\r\n\x1b[35m"
              "\xc8\xcd\xcd\xbc\r\n");
}

std::vector<std::string> Visit(const std::string& fossil, int graphics,
                               const std::vector<Step>& steps,
                               const std::vector<std::string>& args = {}) {
    std::vector<std::string> shots;
    const std::string dir = MakeTempDir();
    NodeOptions node;
    node.Port = "COM1";
    node.Graphics = graphics;
    WriteNodeFiles(dir, node);
    WriteWalls(dir);
    LaunchOptions o;
    o.Program = BuildPath("skoriv");
    o.WorkDir = dir;
    o.Env = {"FOSSIL=" + fossil};
    o.Args = args;
    o.LineSocket = true;
    DoorProcess p;
    EXPECT_TRUE(Launch(o, p));
    std::size_t mark = 0;
    for (const Step& s : steps) {
        bool found = WaitFor(
            p,
            [&] {
                std::size_t at = p.CallerBytes.find(s.WaitFor, mark);
                if (at == std::string::npos) return false;
                mark = at + std::string_view(s.WaitFor).size();
                return true;
            },
            Timeout);
        EXPECT_TRUE(found) << fossil << ": waiting for " << s.WaitFor;
        if (!found) break;
        Pump(p, 150); // the rest of the screen, if any
        shots.push_back(p.CallerBytes);
        SendCallerKeys(p, s.Keys);
    }
    CloseLine(p); // the caller hangs up: no closing screen to wait through
    EXPECT_EQ(WaitForExit(p, Timeout), 1);
    RemoveTree(dir);
    return shots;
}

void CompareVisits(int graphics, const std::vector<Step>& steps) {
    std::vector<std::string> cp437 = Visit("COM1=fd:3", graphics, steps);
    std::vector<std::string> utf8 = Visit("COM1=fd:3+utf8", graphics, steps);
    ASSERT_EQ(cp437.size(), steps.size());
    ASSERT_EQ(utf8.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); i++) {
        SCOPED_TRACE(steps[i].Name);
        PyteView a = CallerScreen("cp437", cp437[i]);
        PyteView b = CallerScreen("utf8", utf8[i]);
        EXPECT_TRUE(b.Shows(steps[i].WaitFor)) << b.Dump();
        if (*steps[i].Gone) {
            EXPECT_FALSE(b.Shows(steps[i].Gone)) << "not cleared:\n" << b.Dump();
        }
        ExpectSameScreens(a, b);
        if (::testing::Test::HasFailure()) {
            ADD_FAILURE() << "cp437 caller:\n" << a.Dump() << "utf8 caller:\n" << b.Dump();
            return;
        }
    }
}

TEST(Utf8Caller, AnsiVisitLooksAsOnACp437Terminal) {
    CompareVisits(1, {
                         {"title", "Would you like Instructions? (Y/N) ", "y", ""},
                         {"instructions", "Press any Key", " ", "VORN Software"},
                         {"logo", "-=Press any key to contuine=-", " ", "Object of the Game"},
                         {"main menu", "Enter your choice: ", "r", "contuine"},
                         {"wall chooser", "-- pick a wall --", "1", "uit to the BBS"},
                         {"wall read back", "-=Press Any Key To Continue=-", " ", "Wiped."},
                         {"hidden menu", "Enter your choice: ", "@", ""},
                         {"clear menu", "Q:Quit To BBS", "", "uit to the BBS"},
                     });
}

TEST(Utf8Caller, PlainVisitLooksAsOnACp437Terminal) {
    CompareVisits(0, {
                         {"title", "Would you like Instructions? (Y/N) ", "n", ""},
                         {"plain menu", "Enter Choice:", "r", "Instructions"},
                         {"wall chooser", "-- pick a wall --", "1", "Enter Choice:"},
                         {"wall read back", "-=Press Any Key To Continue=-", " ", "pick a wall"},
                         {"plain menu again", "Enter Choice:", "", "Somebody"},
                     });
}

TEST(Utf8Caller, TheTitleBandAndTheBoxCharactersShow) {
    std::vector<Step> steps = {
        {"title", "Would you like Instructions? (Y/N) ", "n", ""},
        {"logo", "-=Press any key to contuine=-", " ", ""},
        {"main menu", "Enter your choice: ", "", ""},
    };
    std::vector<std::string> shots = Visit("COM1=fd:3+utf8", 1, steps);
    ASSERT_EQ(shots.size(), 3u);
    PyteView title = CallerScreen("utf8", shots[0]);
    EXPECT_TRUE(title.Shows("\u25bc\u25b2\u25bc\u25b2\u25bc")) << title.Dump(); // the band
    PyteView logo = CallerScreen("utf8", shots[1]);
    EXPECT_TRUE(logo.Shows("\u2553\u2500\u2565\u2500\u2510")) << logo.Dump(); // THE's T
    // No byte reaches the caller as a control that a UTF-8 terminal would act on or drop.
    for (char c : shots[2]) {
        uint8_t b = uint8_t(c);
        EXPECT_TRUE(b >= 0x20 || b == '\r' || b == '\n' || b == 0x1b || b == 8 || b == 7) << int(b);
    }
}

TEST(Utf8Caller, TheCommandLineChoiceWinsOverFossil) {
    const std::vector<Step> title = {{"title", "Would you like Instructions? (Y/N) ", "", ""}};
    const std::string band = "\u25bc\u25b2\u25bc\u25b2\u25bc";
    std::vector<std::string> utf8 = Visit("COM1=fd:3", 1, title, {"--charset=utf8"});
    ASSERT_EQ(utf8.size(), 1u);
    EXPECT_NE(utf8[0].find(band), std::string::npos) << "--charset=utf8 over a cp437 port";
    std::vector<std::string> cp437 = Visit("COM1=fd:3+utf8", 1, title, {"--charset=cp437"});
    ASSERT_EQ(cp437.size(), 1u);
    EXPECT_EQ(cp437[0].find(band), std::string::npos) << "--charset=cp437 over a utf8 port";
    EXPECT_NE(cp437[0].find("\x1f\x1e\x1f\x1e\x1f"), std::string::npos) << "the band in CP437";
}

// ---- auto ------------------------------------------------------------------------------------

enum class Answers { Utf8, Cp437, Never, Late, Junk };

struct AutoCall {
    std::string Dir;
    DoorProcess Door;
};

// A caller with the password "SECRET" on a +auto line; the test plays the terminal.
void StartAuto(AutoCall& call, bool debugLog) {
    call.Dir = MakeTempDir();
    NodeOptions node;
    node.Port = "COM1";
    node.PasswordWanted = "Y";
    node.Password = "SECRET";
    WriteNodeFiles(call.Dir, node);
    LaunchOptions o;
    o.Program = BuildPath("skoriv");
    if (debugLog) { // the debug log lands beside the program: a copy of its own
        o.Program = call.Dir + "/skoriv";
        WriteFile(o.Program, ReadFile(BuildPath("skoriv")));
        chmod(o.Program.c_str(), 0755);
        o.Env.push_back("KZ_DEBUG=ON");
    }
    o.WorkDir = call.Dir;
    o.Env.push_back("FOSSIL=COM1=fd:3+auto");
    o.LineSocket = true;
    ASSERT_TRUE(Launch(o, call.Door));
}

TEST(AutoCaller, TheTerminalsAnswerDecidesAndNeverReachesTheDoor) {
    struct Case {
        Answers How;
        const char* Charset;
    } cases[] = {
        {Answers::Utf8, "utf8"},  {Answers::Cp437, "cp437"}, {Answers::Never, "cp437"},
        {Answers::Late, "cp437"}, {Answers::Junk, "cp437"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Charset + std::string(" ") + std::to_string(int(c.How)));
        AutoCall call;
        StartAuto(call, c.How == Answers::Utf8 || c.How == Answers::Never);
        DoorProcess& p = call.Door;
        ASSERT_TRUE(WaitForCallerBytes(p, "\x1b[6n\xc2\xa2\x1b[6n", Timeout));
        const auto asked = std::chrono::steady_clock::now();
        switch (c.How) {
        case Answers::Utf8:
            SendCallerKeys(p, "\x1b[3;1R\x1b[3;2R");
            break;
        case Answers::Cp437:
            SendCallerKeys(p, "\x1b[3;1R\x1b[3;3R");
            break;
        case Answers::Junk:
            SendCallerKeys(p, "\x1b[3;");
            SendCallerKeys(p, "1;;R\x1b[" + std::string(300, '5'));
            SendCallerKeys(p, "R\x1b[?1;2c");
            break;
        default:
            break;
        }
        ASSERT_TRUE(WaitForCallerBytes(p, "Password: ", Timeout)) << ScreenDump(p.Caller);
        const auto answered = std::chrono::steady_clock::now() - asked;
        if (c.How == Answers::Utf8 || c.How == Answers::Cp437)
            EXPECT_LT(answered, std::chrono::milliseconds(400));
        else
            EXPECT_LT(answered, std::chrono::milliseconds(1500));
        if (c.How == Answers::Late) SendCallerKeys(p, "\x1b[3;1R\x1b[3;3R");
        SendCallerKeys(p, "secret\r");
        ASSERT_TRUE(WaitForCallerBytes(p, "Would you like Instructions?", Timeout))
            << "the answers were taken as keys: " << ScreenDump(p.Caller);
        SendCallerKeys(p, "n");
        ASSERT_TRUE(WaitForCallerBytes(p, "-=Press any key to contuine=-", Timeout));
        Pump(p, 150);
        // The screen as the terminal of its kind shows it: the logo's bricks, nothing of the probe.
        const bool utf8 = std::string_view(c.Charset) == "utf8";
        PyteView s = CallerScreen(c.Charset, p.CallerBytes);
        EXPECT_TRUE(s.Shows("\u2553\u2500\u2565\u2500\u2510")) << s.Dump();
        EXPECT_FALSE(s.Shows("\u00a2") || s.Shows("\u252c\u00f3")) << s.Dump();
        // And the bricks went out in the character set chosen.
        EXPECT_EQ(p.CallerBytes.find(utf8 ? "\xdb" : "\xe2\x96\x88"), std::string::npos);
        SendCallerKeys(p, " ");
        ASSERT_TRUE(WaitForCallerBytes(p, "Enter your choice: ", Timeout));
        CloseLine(p);
        EXPECT_EQ(WaitForExit(p, Timeout), 1);
        if (c.How == Answers::Utf8 || c.How == Answers::Never) {
            std::string log = ReadFile(call.Dir + "/DEBUG01.KZD");
            EXPECT_NE(log.find(std::string("Caller's character set: auto: ") + c.Charset),
                      std::string::npos)
                << log;
        }
        RemoveTree(call.Dir);
    }
}

TEST(AutoCaller, AnEndlessAnswerNeitherStallsNorCrashesTheDoor) {
    AutoCall call;
    StartAuto(call, false);
    DoorProcess& p = call.Door;
    ASSERT_TRUE(WaitForCallerBytes(p, "\x1b[6n\xc2\xa2\x1b[6n", Timeout));
    SendCallerKeys(p, "\x1b[");
    // Digits keep coming while the door goes on with its first screen.
    bool prompted = false;
    for (int i = 0; i < 200 && !prompted; i++) {
        SendCallerKeys(p, std::string(100, '7'));
        Pump(p, 5);
        prompted = p.CallerBytes.find("Password: ") != std::string::npos;
    }
    EXPECT_TRUE(prompted);
    SendCallerKeys(p, "R");
    SendCallerKeys(p, "secret\r");
    EXPECT_TRUE(WaitForCallerBytes(p, "Would you like Instructions?", Timeout))
        << ScreenDump(p.Caller);
    CloseLine(p);
    EXPECT_EQ(WaitForExit(p, Timeout), 1);
    RemoveTree(call.Dir);
}

// ---- A real client ---------------------------------------------------------------------------

int ListenLocal(int* port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 1) != 0) return -1;
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    *port = ntohs(a.sin_port);
    return fd;
}

std::string Shell(const std::string& command) {
    std::string out;
    FILE* f = popen(command.c_str(), "r");
    if (!f) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;)
        out.append(buf, n);
    pclose(f);
    return out;
}

// Debian's telnet in a UTF-8 tmux window of 80x25 as the caller: the test accepts telnet's
// connection and hands it to the door as its line (fd 3), as a BBS host does, with the FOSSIL
// setting given. On every way out, a failed step too, the door and the tmux server end.
struct TelnetInTmux {
    std::string Tmux;
    std::string Dir = MakeTempDir();
    pid_t Pid = -1;

    TelnetInTmux(const std::string& name, const std::string& fossil)
        : Tmux("tmux -L skoriv-" + name + "-" + std::to_string(getpid()) + " ") {
        int port = 0;
        int listener = ListenLocal(&port);
        if (listener < 0) return;
        Shell(Tmux + "kill-server 2>/dev/null");
        Shell("LANG=C.UTF-8 LC_ALL=C.UTF-8 " + Tmux +
              "-f /dev/null new-session -d -x 80 -y 25 -s w 'telnet 127.0.0.1 " +
              std::to_string(port) + "' 2>&1");
        pollfd w{listener, POLLIN, 0};
        const int caller = poll(&w, 1, Timeout) == 1 ? accept(listener, nullptr, nullptr) : -1;
        close(listener);
        if (caller < 0) return;
        NodeOptions node;
        node.Port = "COM1";
        WriteNodeFiles(Dir, node);
        Pid = fork();
        if (Pid == 0) {
            dup2(caller, 3);
            if (chdir(Dir.c_str()) != 0) _exit(126);
            int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
            setenv("FOSSIL", fossil.c_str(), 1);
            execl(BuildPath("skoriv").c_str(), "skoriv", nullptr);
            _exit(127);
        }
        close(caller);
    }
    ~TelnetInTmux() {
        if (Pid > 0 && waitpid(Pid, nullptr, WNOHANG) == 0) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
        Shell(Tmux + "kill-server 2>/dev/null");
        RemoveTree(Dir);
    }
    bool Started() const { return Pid > 0; }
    std::string Capture() { return Shell(Tmux + "capture-pane -p -t w"); }
    bool WaitForPane(const std::string& text) {
        for (int i = 0; i < Timeout / 50; i++) {
            if (Capture().find(text) != std::string::npos) return true;
            usleep(50000);
        }
        return false;
    }
    void Type(const std::string& text) { Shell(Tmux + "send-keys -t w -l '" + text + "'"); }
    void Enter() { Shell(Tmux + "send-keys -t w Enter"); }
    // The door's exit status once it has ended, or -1 when it runs on past the time-out.
    int WaitForEnd() {
        int status = 0;
        pid_t ended = 0;
        for (int i = 0; i < Timeout / 50 && (ended = waitpid(Pid, &status, WNOHANG)) == 0; i++)
            usleep(50000);
        if (ended != Pid) return -1;
        Pid = 0;
        return status;
    }
};

TEST(TelnetClient, ShowsTheBoxCharactersAndTheBandInAUtf8TmuxWindow) {
    TelnetInTmux t("i13", "COM1=fd:3+telnet+auto");
    ASSERT_TRUE(t.Started()) << "telnet did not connect";
    EXPECT_TRUE(t.WaitForPane("Would you like Instructions?")) << t.Capture();
    std::string title = t.Capture();
    EXPECT_NE(title.find("\u25bc\u25b2\u25bc\u25b2\u25bc"), std::string::npos) << title;
    t.Type("n");
    EXPECT_TRUE(t.WaitForPane("contuine")) << t.Capture();
    std::string logo = t.Capture();
    EXPECT_NE(logo.find("\u2553\u2500\u2565\u2500\u2510"), std::string::npos) << logo;
    EXPECT_EQ(logo.find("\u00a2"), std::string::npos) << logo;
    t.Type(" ");
    EXPECT_TRUE(t.WaitForPane("Enter your choice:")) << t.Capture();
    t.Type("q");
    const int status = t.WaitForEnd();
    EXPECT_TRUE(status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Debian's telnet passes the caller's 8-bit bytes once the door asked for BINARY: an entry and a
// handle typed in UTF-8, box characters among them (the 9Dh of the last byte of a UTF-8 corner
// is Ctrl-] on a 7-bit line, telnet's escape), land on the wall as CP437; the euro sign, which
// CP437 lacks, is not stored.
TEST(TelnetClient, PcCharactersTypedInAUtf8TmuxWindowReachTheWallAsCp437) {
    TelnetInTmux t("pc", "COM1=fd:3+telnet+utf8");
    ASSERT_TRUE(t.Started()) << "telnet did not connect";
    const struct {
        const char* WaitFor;
        const char* Keys;
    } visit[] = {
        {"Would you like Instructions?", "n"}, {"contuine", " "},
        {"Enter your choice:", "w"},           {"What wall would you like to write to?", "1"},
        {"Pick a Color of Spray Paint:", "g"},
    };
    for (const auto& step : visit) {
        ASSERT_TRUE(t.WaitForPane(step.WaitFor)) << t.Capture();
        t.Type(step.Keys);
    }
    ASSERT_TRUE(t.WaitForPane("Line 1:")) << t.Capture();
    t.Type("\u00d1and\u00fa \u2591 caf\u20ac\u00e9 \u2554\u2550\u255d");
    t.Enter();
    ASSERT_TRUE(t.WaitForPane("Line 2:")) << t.Capture();
    EXPECT_NE(t.Capture().find("Line 1:\u00d1and\u00fa \u2591 caf\u00e9 \u2554\u2550\u255d"),
              std::string::npos)
        << t.Capture();
    t.Enter();
    ASSERT_TRUE(t.WaitForPane("Handle(Y/N)?")) << t.Capture();
    t.Type("y");
    t.Enter();
    ASSERT_TRUE(t.WaitForPane("What Do you want to be called?")) << t.Capture();
    t.Type("Zo\u00eb \u00bd");
    t.Enter();
    ASSERT_TRUE(t.WaitForPane("(S)ave (A)bort (R)edo")) << t.Capture();
    t.Type("s");
    ASSERT_TRUE(t.WaitForPane("(Q)uit to the BBS")) << t.Capture();
    t.Type("q");
    const int status = t.WaitForEnd();
    ASSERT_GE(status, 0) << "the door did not end\n" << t.Capture();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << t.Capture();
    EXPECT_NE(ReadFile(t.Dir + "/WALL1.SKV")
                  .find("From: Zo\x89 \xab\r\n\x1b[32m\xa5"
                        "and\xa3 \xb0 caf\x82 \xc9\xcd\xbc\r\n"),
              std::string::npos)
        << ReadFile(t.Dir + "/WALL1.SKV");
}

} // namespace
