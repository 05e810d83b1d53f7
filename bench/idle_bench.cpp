// Idle cost of a waiting node: starts the door in a pseudo-terminal, lets it wait at the main
// menu for ten seconds and reports the CPU time it used meanwhile. Goal: under 0.1 % of one
// core. A benchmark, not a test: it prints its figures, reports the goal (bench_report.h) and
// fails when the door does not get to the menu, does not end well or misses the goal.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "bench/bench_report.h"
#include "e2e/support/harness.h"

namespace {

// utime + stime of a process in clock ticks, from /proc/PID/stat (fields 14 and 15, counted
// after the command name, which may hold blanks).
bool CpuTicks(pid_t pid, unsigned long long& ticks) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::size_t close = all.rfind(')');
    if (close == std::string::npos) return false;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    ticks = utime + stime;
    return bool(rest);
}

// Nanoseconds on the CPU from /proc/PID/schedstat, finer than the ticks; false when the kernel
// does not keep it.
bool CpuNanoseconds(pid_t pid, unsigned long long& ns) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/schedstat");
    return bool(f >> ns);
}

} // namespace

int main() {
    const int seconds = 10;
    const std::string dir = MakeTempDir();
    WriteNodeFiles(dir, NodeOptions{});
    LaunchOptions o;
    o.Program = BuildPath("skoriv");
    o.WorkDir = dir;
    o.Env = {"RA=" + dir};
    DoorProcess p;
    if (!Launch(o, p)) {
        std::fprintf(stderr, "idle_bench: cannot start %s\n", o.Program.c_str());
        return 1;
    }
    bool atMenu = WaitForSysopText(p, "Would you like Instructions? (Y/N)", 15000);
    if (atMenu) SendSysopKeys(p, "n");
    atMenu = atMenu && WaitForSysopText(p, "-=Press any key to contuine=-", 15000);
    if (atMenu) SendSysopKeys(p, " ");
    atMenu = atMenu && WaitForSysopText(p, "Enter your choice:", 15000);
    if (!atMenu) {
        std::fprintf(stderr, "idle_bench: the door did not reach the main menu\n%s\n",
                     ScreenDump(p.Sysop).c_str());
        return 1;
    }
    Pump(p, 200); // let the last of the menu's drawing settle

    unsigned long long ticks0 = 0, ticks1 = 0, ns0 = 0, ns1 = 0;
    bool haveTicks = CpuTicks(p.Pid, ticks0);
    bool haveNs = CpuNanoseconds(p.Pid, ns0);
    auto start = std::chrono::steady_clock::now();
    // Keep reading what the door shows (the status bar's clock), as a terminal would.
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(seconds))
        Pump(p, 100);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    haveTicks = haveTicks && CpuTicks(p.Pid, ticks1);
    haveNs = haveNs && CpuNanoseconds(p.Pid, ns1);

    SendSysopKeys(p, "q");
    int code = WaitForExit(p, 10000);

    std::printf("idle at the main menu for %.2f s\n", wall);
    double percent = -1;
    if (haveTicks) {
        double cpu = double(ticks1 - ticks0) / double(sysconf(_SC_CLK_TCK));
        std::printf("  utime+stime: %.3f s CPU = %.4f %% of one core\n", cpu, 100.0 * cpu / wall);
        percent = 100.0 * cpu / wall;
    }
    if (haveNs) {
        double cpu = double(ns1 - ns0) / 1e9;
        std::printf("  schedstat:   %.6f s CPU = %.4f %% of one core\n", cpu, 100.0 * cpu / wall);
        percent = 100.0 * cpu / wall; // the finer figure, where the kernel keeps it
    }
    std::printf("  goal: under 0.1 %% of one core; door exit code %d\n", code);
    ReportGoal("local key wait CPU", BenchText("%.4f %% of one core", percent), "< 0.1 %",
               percent >= 0 && percent < 0.1);
    RemoveTree(dir);
    return code == 0 && BenchGoalsMet ? 0 : 1;
}
