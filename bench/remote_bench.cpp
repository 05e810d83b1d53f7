// A remote caller's session, measured: build/skoriv with the caller on a socket pair
// (FOSSIL=COM1=fd:3) and the sysop's terminal on a pseudo-terminal.
//
//   1. CPU time of the door waiting for the caller's key at the main menu for ten seconds
//      (goal: under 0.1 % of one core);
//   2. a 1 MiB and an 8 MiB list file shown without paging (the wall chooser's cmenu.ans) to
//      the caller, each round beside `cat` of the same file into a socket pair, both read by
//      one routine (goal: at most twice cat's time), and the door's CPU per byte of the file
//      (goal: at most 10 ns);
//   3. the round trip from a caller's key to its echo at a line prompt, key by key beside the
//      same round trip through bench/minimal_echo on its own socket pair (goal: median at most
//      1.1 times the minimal program's);
//   4. the door's peak resident memory over the session, VmHWM read before it exits
//      (goal: at most 4 MiB);
//   5. a 1 MiB list of box characters, bricks and text shown to a utf8 caller
//      (FOSSIL=COM1=fd:3+utf8) against a cp437 caller: the door's CPU time and the time to
//      deliver (goal: utf8 at most 1.5 times cp437).
//
// A benchmark, not a test: it prints the figures, reports each goal (bench_report.h) and ends
// with exit code 1 when the session goes wrong or a goal is missed. Both ends are read raw (no
// screen emulation on our side), so our reading is not what is measured.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "bench/big_file.h"
#include "e2e/support/harness.h"

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

bool CpuNanoseconds(pid_t pid, unsigned long long& ns) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
    return bool(f >> ns);
}

long StatusKb(pid_t pid, const std::string& field) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Both ends of the session, read raw.
struct Session {
    DoorProcess Door;
    std::string Caller;   // everything the caller received
    std::size_t Mark = 0; // where the next wait starts looking

    // Reads whatever arrives within timeoutMs on either side.
    void Drain(int timeoutMs) {
        pollfd fds[2] = {{Door.LineFd, POLLIN, 0}, {Door.SysopFd, POLLIN, 0}};
        if (poll(fds, 2, timeoutMs) <= 0) return;
        char buf[65536];
        if (fds[0].revents) {
            ssize_t n = read(Door.LineFd, buf, sizeof buf);
            if (n > 0) Caller.append(buf, std::size_t(n));
        }
        if (fds[1].revents) {
            ssize_t n = read(Door.SysopFd, buf, sizeof buf);
            (void)n; // the sysop's screen only has to be kept flowing
        }
    }
    // Waits until the caller has received text after the mark; moves the mark past it. Each
    // look searches only what is new (and the text's length before it), so a display of many
    // megabytes is not searched again and again.
    bool WaitCaller(std::string_view text, int timeoutMs = 20000) {
        auto start = Clock::now();
        std::size_t from = Mark;
        for (;;) {
            std::size_t at = Caller.find(text, from);
            if (at != std::string::npos) {
                Mark = at + text.size();
                return true;
            }
            if (Caller.size() >= text.size()) from = std::max(from, Caller.size() - text.size());
            if (MsSince(start) > timeoutMs) return false;
            Drain(10);
        }
    }
    // Reads until marker has arrived after the mark, as fast as a reader can: the bytes up to it
    // are looked through and not kept, only what follows it is (the sysop's side is read too,
    // to keep it flowing). total gets the bytes up to and with the marker. The door's long
    // lists and cat's copies of them are read by this alone, so the reading costs both alike.
    bool ReadPast(std::string_view marker, int timeoutMs, std::size_t* total = nullptr) {
        auto start = Clock::now();
        std::string window = Caller.substr(Mark); // the last bytes looked at, then new ones
        Caller.clear();
        Mark = 0;
        std::size_t passed = 0; // bytes before the window
        char buf[65536];
        for (;;) {
            const std::size_t at = window.find(marker);
            if (at != std::string::npos) {
                if (total) *total = passed + at + marker.size();
                Caller = window.substr(at + marker.size());
                return true;
            }
            const std::size_t keep = std::min(window.size(), marker.size() - 1);
            passed += window.size() - keep;
            window.erase(0, window.size() - keep);
            if (MsSince(start) > timeoutMs) return false;
            pollfd fds[2] = {{Door.LineFd, POLLIN, 0}, {Door.SysopFd, POLLIN, 0}};
            if (poll(fds, 2, 10) <= 0) continue;
            if (fds[1].revents && read(Door.SysopFd, buf, sizeof buf) < 0) return false;
            if (fds[0].revents) {
                const ssize_t n = read(Door.LineFd, buf, sizeof buf);
                if (n <= 0) return false;
                window.append(buf, std::size_t(n));
            }
        }
    }
    // Forgets what the caller received before the mark.
    void Forget() {
        Caller.erase(0, Mark);
        Mark = 0;
    }
    void Send(std::string_view keys) {
        if (write(Door.LineFd, keys.data(), keys.size()) != ssize_t(keys.size()))
            std::fprintf(stderr, "short write to the caller's line\n");
    }
};

bool Fail(const char* what, const Session& s) {
    std::fprintf(stderr, "remote_bench: %s; the caller's last bytes: %s\n", what,
                 s.Caller.substr(s.Caller.size() > 300 ? s.Caller.size() - 300 : 0).c_str());
    return false;
}

// Milliseconds for `cat path` to deliver the file into a socket pair, read by reader as the
// door's list is read (ReadPast).
double CatMs(Session& reader, const std::string& path, std::size_t size) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) return -1;
    auto start = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        dup2(sv[1], 1);
        close(sv[0]);
        close(sv[1]);
        execlp("cat", "cat", path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(sv[1]);
    reader.Door.LineFd = sv[0];
    reader.Forget();
    std::size_t total = 0;
    const bool whole = reader.ReadPast("END-OF-THE-BIG-WALL\r\n", 120000, &total);
    double ms = MsSince(start);
    const bool all = total == size;
    close(sv[0]);
    reader.Door.LineFd = -1;
    waitpid(pid, nullptr, 0);
    return whole && all ? ms : -1;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// bench/minimal_echo on a socket pair of its own: the least a key echo can cost.
struct MinimalEcho {
    pid_t Pid = -1;
    int Fd = -1; // our end of its line
};

bool StartMinimalEcho(MinimalEcho& e) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return false;
    const std::string program = BuildPath("minimal_echo");
    e.Pid = fork();
    if (e.Pid == 0) {
        dup2(sv[1], 3); // dup2 clears close-on-exec on the copy
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(sv[1]);
    e.Fd = sv[0];
    return e.Pid > 0;
}

// Microseconds from writing one key on fd to reading its echo there (the first byte of echo);
// -1 on failure. The door and the minimal program are timed by this same routine, and only
// their lines are read in it.
double EchoUs(int fd, char key, char echo) {
    auto start = Clock::now();
    if (write(fd, &key, 1) != 1) return -1;
    char buf[256];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) return -1;
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return -1;
        if (std::string_view(buf, std::size_t(n)).find(echo) != std::string_view::npos)
            return MsSince(start) * 1000.0;
    }
}

void StopMinimalEcho(MinimalEcho& e) {
    if (e.Fd >= 0) close(e.Fd);
    if (e.Pid > 0) waitpid(e.Pid, nullptr, 0);
}

// One file size of the display: the door's time and CPU for each round, cat's time beside it.
struct DisplayRounds {
    std::size_t Bytes = 0;
    std::vector<double> DoorMs, CatMs, CpuNsPerByte;
};

bool Run() {
    std::string dir = MakeTempDir();
    NodeOptions node;
    node.Port = "COM1";
    WriteNodeFiles(dir, node);
    std::string big = BigFile(std::size_t(1) << 20);
    WriteFile(dir + "/cmenu.ans", big);

    Session s;
    LaunchOptions o;
    o.Program = BuildPath("skoriv");
    o.WorkDir = dir;
    o.Env = {"FOSSIL=COM1=fd:3"};
    o.LineSocket = true;
    if (!Launch(o, s.Door)) return Fail("the door did not start", s);
    const pid_t pid = s.Door.Pid;

    if (!s.WaitCaller("Would you like Instructions?")) return Fail("no title", s);
    s.Send("n");
    if (!s.WaitCaller("-=Press any key to contuine=-")) return Fail("no logo", s);
    s.Send(" ");
    if (!s.WaitCaller("uit to the BBS")) return Fail("no menu", s);
    if (!s.WaitCaller("Enter your choice: ")) return Fail("no menu prompt", s);

    // 1. The key wait at the menu.
    const int idleSeconds = 10;
    unsigned long long cpuBefore = 0, cpuAfter = 0;
    CpuNanoseconds(pid, cpuBefore);
    auto idleStart = Clock::now();
    while (MsSince(idleStart) < idleSeconds * 1000.0)
        s.Drain(100);
    double idleMs = MsSince(idleStart);
    CpuNanoseconds(pid, cpuAfter);
    double idlePercent = double(cpuAfter - cpuBefore) / 1e6 / idleMs * 100.0;

    // 2. The list without paging, 1 MiB and then 8 MiB, three rounds each, every round of the
    // door followed by one of cat.
    DisplayRounds sizes[2];
    Session catReader; // reads cat's socket pair as s reads the door's list
    for (int size = 0; size < 2; size++) {
        DisplayRounds& d = sizes[size];
        if (size == 1) {
            big = BigFile(std::size_t(8) << 20);
            WriteFile(dir + "/cmenu.ans", big);
        }
        d.Bytes = big.size();
        for (int round = 0; round < 3; round++) {
            s.Forget();
            unsigned long long cpuStart = 0, cpuEnd = 0;
            CpuNanoseconds(pid, cpuStart);
            auto start = Clock::now();
            s.Send("r");
            if (!s.ReadPast("END-OF-THE-BIG-WALL\r\n", 120000))
                return Fail("the list did not arrive", s);
            d.DoorMs.push_back(MsSince(start));
            CpuNanoseconds(pid, cpuEnd);
            d.CpuNsPerByte.push_back(double(cpuEnd - cpuStart) / double(big.size()));
            s.Send("1"); // wall 1 does not exist: its message and a key pause
            if (!s.WaitCaller("-=Press Any Key To Continue=-")) return Fail("no key pause", s);
            s.Send(" ");
            if (!s.WaitCaller("uit to the BBS")) return Fail("no menu after reading", s);
            if (!s.WaitCaller("Enter your choice: "))
                return Fail("no menu prompt after reading", s);
            d.CatMs.push_back(CatMs(catReader, dir + "/cmenu.ans", big.size()));
        }
    }
    s.Forget();

    // 3. Key to echo at a line prompt: a letter, then a backspace, again and again, each key
    // followed by one through the minimal echo program.
    MinimalEcho minimal;
    if (!StartMinimalEcho(minimal)) return Fail("the minimal echo program did not start", s);
    s.Send("w");
    if (!s.WaitCaller("END-OF-THE-BIG-WALL\r\n", 120000)) return Fail("no write chooser", s);
    s.Send("1");
    if (!s.WaitCaller("Pick a Color of Spray Paint:")) return Fail("no paint menu", s);
    s.Send("g");
    if (!s.WaitCaller("Line 1:")) return Fail("no line prompt", s);
    for (int i = 0; i < 100; i++)
        s.Drain(5); // let the status bar and screen settle
    std::vector<double> echoUs, minimalUs;
    // The CPU both programs spend on the keys, for the figures beside the times.
    unsigned long long doorCpuStart = 0, doorCpuEnd = 0, minimalCpuStart = 0, minimalCpuEnd = 0;
    CpuNanoseconds(pid, doorCpuStart);
    CpuNanoseconds(minimal.Pid, minimalCpuStart);
    for (int i = 0; i < 200; i++) {
        const char key = i % 2 == 0 ? 'x' : '\b';
        // Which program goes first changes every two keys, so that neither gains by its place.
        for (bool doorsTurn : {i / 2 % 2 == 0, i / 2 % 2 != 0}) {
            // What the sysop's terminal got for the last key is read before the clock starts:
            // our reading of it is not the door's echo.
            for (int k = 0; k < 20; k++)
                s.Drain(0);
            const double us = EchoUs(doorsTurn ? s.Door.LineFd : minimal.Fd, key, key);
            if (us < 0)
                return Fail(doorsTurn ? "no echo" : "no echo from the minimal echo program", s);
            (doorsTurn ? echoUs : minimalUs).push_back(us);
        }
    }
    CpuNanoseconds(pid, doorCpuEnd);
    CpuNanoseconds(minimal.Pid, minimalCpuEnd);
    StopMinimalEcho(minimal);
    s.Send("\r\r"); // line 1 empty after the backspaces, line 2 ends the entry
    if (!s.WaitCaller("Would you like to have a Handle(Y/N)?"))
        return Fail("no handle question", s);
    s.Send("n\r");
    if (!s.WaitCaller("(S)ave (A)bort (R)edo")) return Fail("no review", s);
    s.Send("a");
    if (!s.WaitCaller("uit to the BBS")) return Fail("no menu after the entry", s);
    if (!s.WaitCaller("Enter your choice: ")) return Fail("no menu prompt after the entry", s);

    // 4. Peak memory of the session, before the door ends.
    long hwmKb = StatusKb(pid, "VmHWM");
    s.Send("q");
    int code = WaitForExit(s.Door, 30000);

    std::sort(echoUs.begin(), echoUs.end());
    std::sort(minimalUs.begin(), minimalUs.end());
    std::printf("remote key wait:     %.4f %% of one core over %.1f s (goal < 0.1 %%)\n",
                idlePercent, idleMs / 1000.0);
    ReportGoal("remote key wait CPU", BenchText("%.4f %% of one core", idlePercent), "< 0.1 %",
               idlePercent < 0.1);
    for (const DisplayRounds& d : sizes) {
        const double doorMedian = Median(d.DoorMs), catMedian = Median(d.CatMs);
        const double ratio = catMedian > 0 ? doorMedian / catMedian : 0.0;
        const double perByte = Median(d.CpuNsPerByte);
        const int mib = int((d.Bytes + (std::size_t(1) << 19)) >> 20); // rounded
        std::printf("%d MiB list to caller: door %.1f ms, cat %.1f ms, ratio %.2f (goal <= 2); "
                    "door CPU %.1f ns per byte (goal <= 10); rounds door/cat ms:",
                    mib, doorMedian, catMedian, ratio, perByte);
        for (std::size_t i = 0; i < d.DoorMs.size(); i++)
            std::printf(" %.1f/%.1f", d.DoorMs[i], d.CatMs[i]);
        std::printf("\n");
        ReportGoal(BenchText("%d MiB list, door/cat", mib),
                   BenchText("%.1f/%.1f ms = %.2f", doorMedian, catMedian, ratio), "<= 2",
                   catMedian > 0 && ratio <= 2.0);
        ReportGoal(BenchText("%d MiB list, door CPU", mib), BenchText("%.1f ns/byte", perByte),
                   "<= 10 ns/byte", perByte <= 10.0);
    }
    const double echoMedian = Median(echoUs), minimalMedian = Median(minimalUs);
    const double echoRatio = minimalMedian > 0 ? echoMedian / minimalMedian : 0.0;
    std::printf("key to echo:         median %.0f us, 90th %.0f us, max %.0f us over %zu keys; "
                "minimal echo program median %.0f us, 90th %.0f us; ratio %.2f (goal <= 1.1)\n",
                echoMedian, echoUs[echoUs.size() * 9 / 10], echoUs.back(), echoUs.size(),
                minimalMedian, minimalUs[minimalUs.size() * 9 / 10], echoRatio);
    std::printf("key to echo CPU:     door %.1f us per key (the sysop's screen included), "
                "minimal echo program %.1f us per key\n",
                double(doorCpuEnd - doorCpuStart) / 1000.0 / double(echoUs.size()),
                double(minimalCpuEnd - minimalCpuStart) / 1000.0 / double(echoUs.size()));
    ReportGoal("key to echo, door/minimal",
               BenchText("%.0f/%.0f us = %.2f", echoMedian, minimalMedian, echoRatio), "<= 1.1",
               minimalMedian > 0 && echoRatio <= 1.1);
    std::printf("peak resident:       %ld KiB (VmHWM; goal <= 4096 KiB)\n", hwmKb);
    ReportGoal("peak resident", BenchText("%ld KiB", hwmKb), "<= 4096 KiB",
               hwmKb > 0 && hwmKb <= 4096);
    std::printf("exit code:           %d\n", code);
    RemoveTree(dir);
    return code == 0 && BenchGoalsMet;
}

// A list file of 1 MiB in which most bytes are CP437 glyphs: frames, bricks, accented text.
std::string GlyphFile() {
    std::string f;
    int n = 0;
    while (f.size() < (1u << 20) - 64) {
        f += "\x1b[3" + std::to_string(1 + n++ % 7) + "m";
        f += "\xba\xc9\xcd\xcd\xcd\xcd\xbb\xda\xc4\xc2\xc4\xbf \xb0\xb1\xb2\xdb\xdb\xdc\xdf "
             "Caf\x82 \x1e\x1f\x1e\x1f \xc3\xc4\xc5\xc4\xb4\xd3\xc4\xd0\xc4\xd9 glyphs "
             "\xe1\xe6\xf1\xfb"
             "\xc0\xc4\xc1\xc4\xd9\xc8\xcd\xcd\xcd\xcd\xbc\xba";
        f += "\r\n";
    }
    f += "END-OF-THE-BIG-WALL\r\n";
    return f;
}

struct ListFigure {
    double WallMs = -1, CpuMs = -1; // medians over three showings
};

// The glyph list shown three times to a caller on the given FOSSIL setting.
bool ShowGlyphList(const std::string& fossil, ListFigure& figure) {
    std::string dir = MakeTempDir();
    NodeOptions node;
    node.Port = "COM1";
    WriteNodeFiles(dir, node);
    WriteFile(dir + "/cmenu.ans", GlyphFile());
    Session s;
    LaunchOptions o;
    o.Program = BuildPath("skoriv");
    o.WorkDir = dir;
    o.Env = {"FOSSIL=" + fossil};
    o.LineSocket = true;
    if (!Launch(o, s.Door)) return Fail("the door did not start", s);
    if (!s.WaitCaller("Would you like Instructions?")) return Fail("no title", s);
    s.Send("n");
    if (!s.WaitCaller("-=Press any key to contuine=-")) return Fail("no logo", s);
    s.Send(" ");
    if (!s.WaitCaller("Enter your choice: ")) return Fail("no menu prompt", s);
    std::vector<double> wallMs, cpuMs;
    for (int round = 0; round < 3; round++) {
        unsigned long long cpuBefore = 0, cpuAfter = 0;
        CpuNanoseconds(s.Door.Pid, cpuBefore);
        auto start = Clock::now();
        s.Send("r");
        if (!s.WaitCaller("END-OF-THE-BIG-WALL\r\n", 120000))
            return Fail("the list did not arrive", s);
        wallMs.push_back(MsSince(start));
        CpuNanoseconds(s.Door.Pid, cpuAfter);
        cpuMs.push_back(double(cpuAfter - cpuBefore) / 1e6);
        s.Send("1");
        if (!s.WaitCaller("-=Press Any Key To Continue=-")) return Fail("no key pause", s);
        s.Send(" ");
        if (!s.WaitCaller("Enter your choice: ")) return Fail("no menu prompt after reading", s);
    }
    CloseLine(s.Door);
    WaitForExit(s.Door, 30000);
    RemoveTree(dir);
    figure.WallMs = Median(wallMs);
    figure.CpuMs = Median(cpuMs);
    return true;
}

bool Utf8Figure() {
    ListFigure cp437, utf8;
    if (!ShowGlyphList("COM1=fd:3", cp437) || !ShowGlyphList("COM1=fd:3+utf8", utf8)) return false;
    std::printf("1 MiB glyphs, utf8:   door CPU %.1f ms vs cp437 %.1f ms, ratio %.2f; "
                "delivered in %.1f ms vs %.1f ms, ratio %.2f (goal <= 1.5)\n",
                utf8.CpuMs, cp437.CpuMs, cp437.CpuMs > 0 ? utf8.CpuMs / cp437.CpuMs : 0.0,
                utf8.WallMs, cp437.WallMs, cp437.WallMs > 0 ? utf8.WallMs / cp437.WallMs : 0.0);
    return true;
}

} // namespace

int main() {
    bool ok = Run();
    return ok && Utf8Figure() ? 0 : 1;
}
