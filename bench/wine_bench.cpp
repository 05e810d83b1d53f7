// The Windows build's door under Wine, measured from Linux: skoriv.exe called through the test
// board (tests/win/board) over TCP, in a Wine prefix of the benchmark's own, so that all the work
// of its wineserver is for this call.
//
//   1. CPU while the door waits for the caller's key at the main menu for twenty seconds: the
//      door's process (every thread of it), the prefix's wineserver, the console host that
//      draws the board's console (the doors' too) on its terminal, and the board, as % of one
//      core, beside wineserver's and the console host's over twenty seconds before the call,
//      when only the board waited (their own timers); the door's share, its own and what the
//      other two spent more with it, is the goal: under 0.1 %;
//   2. a 1 MiB list (the wall chooser's cmenu.ans) shown to the caller without paging, three
//      rounds, and the same through the Linux door on a TCP connection of its own in the same
//      run: the time to deliver, the door's CPU and wineserver's, figures beside each other.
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
#include "bench/big_file.h"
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
    std::vector<double> Ms, DoorCpuMs, ServerCpuMs;
    std::size_t Bytes = 0;
};

// Three rounds of the list at the menu: the time to deliver it and the CPU of the door and of
// wineserver (0 for none) meanwhile.
bool ShowList(Call& c, pid_t door, pid_t server, ListFigures& figures) {
    for (int round = 0; round < 3; round++) {
        const unsigned long long door0 = CpuNs(door), server0 = server ? CpuNs(server) : 0;
        const auto start = Clock::now();
        c.Send("r");
        if (!c.ReadPast(EndMarker, figures.Bytes)) return Fail("the list did not arrive", c);
        figures.Ms.push_back(MsSince(start));
        c.Read(100, &c.Caller); // the door done and asleep, its CPU time counted up to date
        figures.DoorCpuMs.push_back(double(CpuNs(door) - door0) / 1e6);
        figures.ServerCpuMs.push_back(server ? double(CpuNs(server) - server0) / 1e6 : 0.0);
        c.Send("1");
        if (!c.Wait("-=Press Any Key To Continue=-")) return Fail("no key pause", c);
        c.Send(" ");
        if (!c.Wait("Enter your choice: ")) return Fail("no menu after the list", c);
    }
    return true;
}

// Percent of one core that the processes spent over seconds, the caller's side read meanwhile.
std::vector<double> CpuPercents(Call& c, const std::vector<pid_t>& pids, int seconds) {
    std::vector<unsigned long long> before;
    for (pid_t pid : pids)
        before.push_back(CpuNs(pid));
    const auto start = Clock::now();
    while (MsSince(start) < seconds * 1000.0)
        c.Read(100, &c.Caller);
    const double ms = MsSince(start);
    std::vector<double> percents;
    for (std::size_t i = 0; i < pids.size(); i++)
        percents.push_back(double(CpuNs(pids[i]) - before[i]) / 1e6 / ms * 100.0);
    return percents;
}

bool Run() {
    const std::string prefix = WinBuildPath("wine-bench");
    const std::string big = BigFile(std::size_t(1) << 20);
    const int idleSeconds = 20;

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
    const int port = BoardPort(board, Timeout);
    const pid_t server = WineServerOf(prefix);
    pid_t console = 0; // the console host that draws the board's console on its terminal
    for (pid_t pid : ProcessesIn(windowsDir.Root))
        if (Comm(pid) == "conhost.exe") console = pid;
    if (port == 0 || server == 0 || console == 0)
        return Fail("no board, wineserver or console host", win);
    // What wineserver and the console host spend with no door, the board waiting for its
    // caller: their own timers.
    const std::vector<double> alone = CpuPercents(win, {server, console}, idleSeconds);
    board.Process.LineFd = Dial(port);
    if (board.Process.LineFd < 0) return Fail("the board took no caller", win);
    if (!win.ToMenu()) return Fail("the Windows door did not reach its menu", win);
    pid_t door = 0;
    for (pid_t pid : ProcessesIn(windowsDir.Door))
        if (Comm(pid) == "skoriv.exe") door = pid;
    if (door == 0) return Fail("no door process found", win);
    win.Read(500, nullptr); // the last of the menu's drawing

    // 1. The key wait at the menu.
    const std::vector<double> idle =
        CpuPercents(win, {door, server, console, board.Process.Pid}, idleSeconds);
    const double doorShare =
        idle[0] + std::max(0.0, idle[1] - alone[0]) + std::max(0.0, idle[2] - alone[1]);

    // 2. The list on Windows, then on Linux.
    ListFigures onWindows, onLinux;
    if (!ShowList(win, door, server, onWindows)) return false;
    win.Send("q");
    const int windowsCode = WaitForExit(board.Process, Timeout);

    DoorDir linuxDir;
    WriteFile(linuxDir.Door + "/cmenu.ans", big);
    DoorProcess native;
    Call lin{&native, ""};
    if (!StartLinuxDoor(linuxDir, native)) return Fail("the Linux door did not start", lin);
    if (!lin.ToMenu()) return Fail("the Linux door did not reach its menu", lin);
    if (!ShowList(lin, native.Pid, 0, onLinux)) return false;
    lin.Send("q");
    const int linuxCode = WaitForExit(native, Timeout);

    std::printf("Windows key wait:    door %.4f %%, wineserver %.4f %% (%.4f %% with no door), "
                "console host %.4f %% (%.4f %%), the board %.4f %% of one core over %d s each\n",
                idle[0], idle[1], alone[0], idle[2], alone[1], idle[3], idleSeconds);
    std::printf("                     the door's share, its own and what wineserver and the "
                "console host spend more with it: %.4f %% (goal < 0.1 %%)\n",
                doorShare);
    ReportGoal("Windows key wait CPU, door + its wineserver share",
               BenchText("%.4f %% of one core", doorShare), "< 0.1 %", doorShare < 0.1);
    for (const auto& [name, f] :
         {std::pair<const char*, const ListFigures&>{"Windows", onWindows}, {"Linux", onLinux}}) {
        std::printf("1 MiB list, %-7s: %.1f ms to deliver, door CPU %.1f ms, wineserver CPU %.1f "
                    "ms (medians); rounds ms:",
                    name, Median(f.Ms), Median(f.DoorCpuMs), Median(f.ServerCpuMs));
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
