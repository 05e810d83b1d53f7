// The Windows build's door under Wine, measured from Linux: skoriv.exe called through the test
// board (tests/win/board) over TCP, in a Wine prefix of the benchmark's own, so that all the work
// of its wineserver is for this call.
//
//   1. CPU while the door waits for the caller's key at the main menu for twenty seconds: the
//      door's process (every thread of it) and the prefix's wineserver over the same time, as %
//      of one core (goal: the two together under 0.1 %); the board's, idle in its wait, beside;
//   2. a 1 MiB list (the wall chooser's cmenu.ans) shown to the caller without paging, three
//      rounds, and the same through the Linux door on a TCP connection of its own in the same
//      run: the time to deliver and the CPU (the Windows door's with wineserver's), figures
//      beside each other.
//
// A benchmark, not a test: it prints the figures, reports the goal (bench_report.h) and ends
// with exit code 1 when a call goes wrong or the goal is missed. The lists are read raw, the
// same way for both doors.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_report.h"
#include "e2e/support/harness.h"
#include "e2e/support/wine_board.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Timeout = 60000;
const std::string EndMarker = "END-OF-THE-BIG-WALL\r\n";

double MsSince(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// Nanoseconds on the CPU of every thread of a process, from /proc/PID/task/*/schedstat; 0 for
// a process that is gone.
unsigned long long CpuNs(pid_t pid) {
    unsigned long long total = 0;
    std::error_code ec;
    for (const fs::directory_entry& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream f(task.path() / "schedstat");
        unsigned long long ns = 0;
        if (f >> ns) total += ns;
    }
    return total;
}

std::string Comm(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(f, name);
    return name;
}

// The wineserver of a prefix: its working directory is named after the prefix's device and
// inode. 0 when none runs.
pid_t WineServerOf(const std::string& prefix) {
    struct stat st {};
    if (stat(prefix.c_str(), &st) != 0) return 0;
    char dir[64];
    std::snprintf(dir, sizeof dir, "/server-%llx-%llx", (unsigned long long)st.st_dev,
                  (unsigned long long)st.st_ino);
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        const std::string cwd = fs::read_symlink(e.path() / "cwd", ec).string();
        if (!ec && cwd.size() > std::strlen(dir) &&
            cwd.compare(cwd.size() - std::strlen(dir), std::string::npos, dir) == 0 &&
            Comm(pid_t(std::stoi(name))).rfind("wineserver", 0) == 0)
            return pid_t(std::stoi(name));
    }
    return 0;
}

// The caller's side of a call, read raw: what came after the last wait is kept in Caller.
struct Call {
    DoorProcess* Door;
    std::string Caller;

    // Reads either side for up to timeoutMs; the sysop's side only to keep it flowing.
    bool Read(int timeoutMs, std::string* into) {
        pollfd fds[2] = {{Door->LineFd, POLLIN, 0}, {Door->SysopFd, POLLIN, 0}};
        if (poll(fds, 2, timeoutMs) <= 0) return true;
        char buf[65536];
        if (fds[1].revents) (void)!read(Door->SysopFd, buf, sizeof buf);
        if (fds[0].revents) {
            const ssize_t n = read(Door->LineFd, buf, sizeof buf);
            if (n == 0) return false;
            if (n > 0 && into) into->append(buf, std::size_t(n));
        }
        return true;
    }
    // Waits for text; forgets what came before it.
    bool Wait(const std::string& text, int timeoutMs = Timeout) {
        const auto start = Clock::now();
        for (;;) {
            const std::size_t at = Caller.find(text);
            if (at != std::string::npos) {
                Caller.erase(0, at + text.size());
                return true;
            }
            if (MsSince(start) > timeoutMs || !Read(10, &Caller)) return false;
        }
    }
    // Reads until marker, looking only through a window of what is new; total gets the bytes
    // up to and with it.
    bool ReadPast(const std::string& marker, std::size_t& total) {
        const auto start = Clock::now();
        std::string window = Caller;
        std::size_t passed = 0;
        for (;;) {
            const std::size_t at = window.find(marker);
            if (at != std::string::npos) {
                total = passed + at + marker.size();
                Caller = window.substr(at + marker.size());
                return true;
            }
            const std::size_t keep = std::min(window.size(), marker.size() - 1);
            passed += window.size() - keep;
            window.erase(0, window.size() - keep);
            if (MsSince(start) > Timeout || !Read(10, &window)) return false;
        }
    }
    void Send(const std::string& keys) {
        if (write(Door->LineFd, keys.data(), keys.size()) != ssize_t(keys.size()))
            std::fprintf(stderr, "wine_bench: short write to the caller's line\n");
    }
    bool ToMenu() {
        if (!Wait("Would you like Instructions? (Y/N)")) return false;
        Send("n");
        if (!Wait("-=Press any key to contuine=-")) return false;
        Send(" ");
        return Wait("Enter your choice: ");
    }
};

bool Fail(const char* what, const Call& c) {
    std::fprintf(stderr, "wine_bench: %s; the caller's last bytes: %s\n", what,
                 c.Caller.substr(c.Caller.size() > 300 ? c.Caller.size() - 300 : 0).c_str());
    return false;
}

// The same wall-like file as remote_bench's: coloured lines of text, and an end marker.
std::string BigFile(std::size_t size) {
    std::string f;
    int n = 0;
    while (f.size() < size - 64) {
        f += "\x1b[3" + std::to_string(1 + n % 7) + "m";
        f += "Line " + std::to_string(n++) + " of the big wall: the quick brown fox jumps over";
        f += "\r\n";
    }
    return f + EndMarker;
}

// The Linux door on a TCP connection as a board on Linux hands it over: descriptor 3 of a
// door started on a pseudo-terminal, named on line 2 of DOOR32.SYS.
bool StartLinuxDoor(const DoorDir& d, DoorProcess& p) {
    const std::string node = d.Nodes + "/node1";
    fs::create_directories(node);
    WriteFile(node + "/DOOR32.SYS", CrLf({"2", "3", "38400", "Wine Board 1.0", "1", "John Smith",
                                          "Sprayer", "100", "58", "1", "1"}));
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return false;
    p.LineFd = Dial(ntohs(address.sin_port));
    const int line = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    if (p.LineFd < 0 || line < 0) return false;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    const std::string program = BuildPath("skoriv");
    p.Pid = forkpty(&p.SysopFd, nullptr, nullptr, &size);
    if (p.Pid == 0) {
        dup2(line, 3); // the copy is not closed at exec
        if (chdir(d.Door.c_str()) != 0) _exit(127);
        execl(program.c_str(), program.c_str(), "-N", "1", "-D", (node + "/DOOR32.SYS").c_str(),
              "-W", d.Door.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(line);
    p.SysopInFd = p.SysopFd;
    p.SysopPty = true;
    return p.Pid > 0;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct ListFigures {
    std::vector<double> Ms, CpuMs;
    std::size_t Bytes = 0;
};

// Three rounds of the list at the menu: the time to deliver it and the CPU of the given
// processes meanwhile.
bool ShowList(Call& c, const std::vector<pid_t>& measured, ListFigures& figures) {
    for (int round = 0; round < 3; round++) {
        unsigned long long before = 0, after = 0;
        for (pid_t pid : measured)
            before += CpuNs(pid);
        const auto start = Clock::now();
        c.Send("r");
        if (!c.ReadPast(EndMarker, figures.Bytes)) return Fail("the list did not arrive", c);
        figures.Ms.push_back(MsSince(start));
        for (pid_t pid : measured)
            after += CpuNs(pid);
        figures.CpuMs.push_back(double(after - before) / 1e6);
        c.Send("1");
        if (!c.Wait("-=Press Any Key To Continue=-")) return Fail("no key pause", c);
        c.Send(" ");
        if (!c.Wait("Enter your choice: ")) return Fail("no menu after the list", c);
    }
    return true;
}

bool Run() {
    const std::string prefix = WinBuildPath("wine-bench");
    const std::string big = BigFile(std::size_t(1) << 20);

    // The Windows door, through the board.
    DoorDir windowsDir;
    WriteFile(windowsDir.Door + "/cmenu.ans", big);
    WineBoard board;
    Call win{&board.Process, ""};
    if (!StartBoard(board, windowsDir, {}, prefix)) {
        std::fprintf(stderr, "wine_bench: %s or %s is missing: `make test-windows` builds it\n",
                     WinBuildPath("skoriv.exe").c_str(), WinBuildPath("board.exe").c_str());
        return false;
    }
    board.Process.LineFd = Dial(BoardPort(board, Timeout));
    if (board.Process.LineFd < 0) return Fail("the board took no caller", win);
    if (!win.ToMenu()) return Fail("the Windows door did not reach its menu", win);
    pid_t door = 0;
    for (pid_t pid : Descendants(board.Process.Pid))
        if (Comm(pid) == "skoriv.exe") door = pid;
    const pid_t server = WineServerOf(prefix);
    if (door == 0 || server == 0) return Fail("no door or wineserver process found", win);
    win.Read(500, nullptr); // the last of the menu's drawing

    // 1. The key wait at the menu.
    const int idleSeconds = 20;
    const unsigned long long door0 = CpuNs(door), server0 = CpuNs(server),
                             board0 = CpuNs(board.Process.Pid);
    const auto idleStart = Clock::now();
    while (MsSince(idleStart) < idleSeconds * 1000.0)
        win.Read(100, &win.Caller);
    const double idleMs = MsSince(idleStart);
    const auto percent = [&](unsigned long long from, unsigned long long to) {
        return double(to - from) / 1e6 / idleMs * 100.0;
    };
    const double doorPercent = percent(door0, CpuNs(door)),
                 serverPercent = percent(server0, CpuNs(server)),
                 boardPercent = percent(board0, CpuNs(board.Process.Pid));

    // 2. The list, the Windows door's CPU counted with wineserver's, then the Linux door's.
    ListFigures onWindows, onLinux;
    if (!ShowList(win, {door, server}, onWindows)) return false;
    win.Send("q");
    const int windowsCode = WaitForExit(board.Process, Timeout);

    DoorDir linuxDir;
    WriteFile(linuxDir.Door + "/cmenu.ans", big);
    DoorProcess native;
    Call lin{&native, ""};
    if (!StartLinuxDoor(linuxDir, native)) return Fail("the Linux door did not start", lin);
    if (!lin.ToMenu()) return Fail("the Linux door did not reach its menu", lin);
    if (!ShowList(lin, {native.Pid}, onLinux)) return false;
    lin.Send("q");
    const int linuxCode = WaitForExit(native, Timeout);

    std::printf(
        "Windows key wait:    door %.4f %%, wineserver %.4f %%, together %.4f %% of one core "
        "over %.1f s (goal < 0.1 %%); the board %.4f %%\n",
        doorPercent, serverPercent, doorPercent + serverPercent, idleMs / 1000.0, boardPercent);
    ReportGoal("Windows key wait CPU, door + wineserver",
               BenchText("%.4f %% of one core", doorPercent + serverPercent), "< 0.1 %",
               doorPercent + serverPercent < 0.1);
    for (const auto& [name, f] :
         {std::pair<const char*, const ListFigures&>{"Windows", onWindows}, {"Linux", onLinux}}) {
        std::printf("1 MiB list, %-7s door: %.1f ms to deliver, %.1f ms CPU%s (medians); rounds "
                    "ms:",
                    name, Median(f.Ms), Median(f.CpuMs),
                    f.CpuMs.data() == onWindows.CpuMs.data() ? " with wineserver's" : "");
        for (double ms : f.Ms)
            std::printf(" %.1f", ms);
        std::printf(", %zu bytes\n", f.Bytes);
    }
    std::printf("exit codes:          Windows %d, Linux %d\n", windowsCode, linuxCode);
    RemoveTree(windowsDir.Root);
    RemoveTree(linuxDir.Root);
    return windowsCode == 0 && linuxCode == 0 && onWindows.Bytes == onLinux.Bytes && BenchGoalsMet;
}

} // namespace

int main() {
    return Run() ? 0 : 1;
}
