// Soak run: many remote callers at once on one wall directory, each over its own socket pair,
// writing entries on the same walls, reading them back and creating walls for a set time; then a
// quiet phase with every caller waiting at the main menu, and Q for all. Afterwards every entry a
// caller saved must be in its wall exactly once and whole, every created wall in the list once
// under its own number, and every door must have ended with exit code 0.
//
//     soak_bench [seconds] [callers]        defaults: 60 seconds, 64 callers
//
// A benchmark, not a test: it prints its figures (entries, walls, exit codes, CPU of the nodes
// against wall-clock time, CPU per prompt answered, CPU while they waited), reports its goals
// (bench_report.h) and exits non-zero when a check fails or a goal is missed.
//
//   clock and CPU       NowMs, CpuSample, ReadCpu
//   a caller            SoakCaller; Send, ExpectAny, Expect: driven by the prompts it receives
//   the visit           ToMenu, WriteEntry, ReadWall, CreateOwnWall, CreateAgain, Quit
//   the run             RunCaller, the quiet phase, the checks on disk, the report
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_report.h"
#include "bench/soak_check.h"
#include "e2e/support/harness.h"
#include "platform/clock.h"

namespace {

constexpr int StepTimeoutMs = 30000;    // one prompt under the full load
constexpr int QuietSeconds = 5;         // every caller waits at the menu this long
constexpr double IdleGoalPercent = 0.1; // of one core, per waiting node
// CPU of the nodes per prompt answered while playing: half of what the default run measured
// before the output path was made cheap (125 us on a loaded 15-core machine).
constexpr double PromptGoalUs = 62.5;
constexpr int WallNumbers = 9;                // walls 2..9 and 10 (Wall0) can be created
const std::string CallerName = "Demo Caller"; // the node files' caller, proper-cased
const std::string BbsName = "Demo Bbs";       // DORINFO1.DEF's "DEMO BBS", proper-cased
const std::string MenuPrompt = "Enter your choice: ";

// ---- Clock and CPU ---------------------------------------------------------------------------

long long NowMs() {
    return MonotonicMilliseconds();
}

struct CpuSample {
    bool Ok = false;              // the process could be read
    unsigned long long Ticks = 0; // utime + stime, clock ticks (/proc/PID/stat)
    bool HaveNs = false;          // /proc/PID/schedstat was there
    unsigned long long Ns = 0;    // nanoseconds on the CPU (schedstat)
};

// utime + stime from /proc/PID/stat (fields 14 and 15, counted after the command name, which may
// hold blanks), and the finer schedstat time where the kernel keeps it. A zombie still shows
// its totals.
CpuSample ReadCpu(pid_t pid) {
    CpuSample s;
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::size_t close = all.rfind(')');
    if (close == std::string::npos || close + 2 > all.size()) return s;
    std::istringstream rest(all.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    int i = 3;
    for (; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    if (i <= 15) return s;
    s.Ok = true;
    s.Ticks = utime + stime;
    std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
    s.HaveNs = bool(sched >> s.Ns);
    return s;
}

double TickSeconds(unsigned long long ticks) {
    return double(ticks) / double(sysconf(_SC_CLK_TCK));
}

// CPU seconds between two samples: schedstat when both have it, else ticks.
double CpuBetween(const CpuSample& a, const CpuSample& b) {
    if (a.HaveNs && b.HaveNs) return double(b.Ns - a.Ns) / 1e9;
    return TickSeconds(b.Ticks - a.Ticks);
}

double CpuTotal(const CpuSample& s) {
    return s.HaveNs ? double(s.Ns) / 1e9 : TickSeconds(s.Ticks);
}

// ---- A caller --------------------------------------------------------------------------------

struct SoakCaller {
    int Number = 0;                      // 1..callers; set by main
    bool Creator = false;                // presses C once early in the visit (and once more late)
    DoorProcess Door;                    // launched by main
    std::mt19937 Random;                 // seeded with Number, so a run can be repeated
    long long SentMs = 0;                // when the last keys went out (Send)
    std::string Failure;                 // the first step that went wrong; empty while all is well
    std::set<int> KnownWalls{1};         // walls seen in a chooser's list (wall 1 is always there)
    int NextNumber = 1;                  // the running number of the next entry
    std::vector<SoakEntry> Saved;        // entries saved: S pressed and the menu seen again
    std::vector<SoakEntry> Aborted;      // entries given up with A: must be in no wall
    std::optional<SoakEntry> Pending;    // S pressed, menu not seen (the visit broke meanwhile)
    int Redos = 0;                       // R presses at the review
    int Reads = 0, ReadPages = 0;        // walls read, "More?" pages answered
    int ReadsFound = 0;                  // reads that showed the caller's own last entry whole
    std::vector<std::string> ReadFaults; // reads that did not
    std::string WallName;                // the name given at C, when the name was asked
    bool CreateAccepted = false;         // the name was taken and the menu came back
    bool CreateRefused = false;          // "Sorry All Of the Wall's are used Up"
    bool SecondCreateRefused = false;    // the second C showed the one-wall-per-visit message
    std::vector<int> StepMs;             // keys sent to expected text received, per step
    long long LaunchMs = 0, MenuMs = 0;  // started; first main menu
    long long QuitMs = 0;                // Q sent
    long long ClosingMs = 0, ExitMs = 0; // "Returning to" on the screen; the process ended
    int MinutesShown = -1;               // "You have N Min Remaining"
    CpuSample InClosingWait, AtExit; // a second after Q, and of the ended process before reaping
    CpuSample QuietStart, QuietEnd;  // around the quiet phase
    bool InQuiet = false;            // waited at the menu through the quiet phase
    int ExitCode = -1;               // from WaitForExit
};

void Fail(SoakCaller& c, const std::string& step) {
    if (!c.Failure.empty()) return;
    c.Failure = "caller " + std::to_string(c.Number) + ": " + step;
    if (c.Door.LineEof) c.Failure += " (the line closed: the door has ended)";
    c.Failure += "\ncaller's screen:" + ScreenDump(c.Door.Caller);
}

void Send(SoakCaller& c, std::string_view keys) {
    c.SentMs = NowMs();
    SendCallerKeys(c.Door, keys);
}

// Waits until one of texts arrives among the caller's unread bytes, consumes them up to the end
// of the text and returns its index (the earliest in the stream when several have arrived);
// before receives what came ahead of it. -1 after a time-out, with the failure recorded.
int ExpectAny(SoakCaller& c, std::initializer_list<std::string_view> texts, std::string_view step,
              std::string* before = nullptr) {
    int found = -1;
    std::size_t at = std::string::npos, length = 0;
    auto arrived = [&] {
        int k = 0;
        for (std::string_view t : texts) {
            std::size_t p = c.Door.CallerBytes.find(t);
            if (p != std::string::npos && (at == std::string::npos || p < at)) {
                at = p;
                found = k;
                length = t.size();
            }
            ++k;
        }
        return found >= 0;
    };
    if (!WaitFor(c.Door, arrived, StepTimeoutMs) && !arrived()) {
        Fail(c, "no \"" + std::string(*texts.begin()) + "\" at " + std::string(step));
        return -1;
    }
    c.StepMs.push_back(int(NowMs() - c.SentMs));
    if (before) *before = c.Door.CallerBytes.substr(0, at);
    c.Door.CallerBytes.erase(0, at + length);
    c.Door.SysopBytes.clear(); // the sysop's copy is only drained, never read
    return found;
}

bool Expect(SoakCaller& c, std::string_view text, std::string_view step,
            std::string* before = nullptr) {
    return ExpectAny(c, {text}, step, before) == 0;
}

int Pick(SoakCaller& c, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(c.Random);
}

char WallKey(int wall) {
    return wall == 10 ? '0' : char('0' + wall);
}

// Lines " N: Soak wall of caller NN Created By: Demo Caller" that a chooser showed whole.
void LearnWalls(SoakCaller& c, std::string_view shown) {
    bool complete = false;
    std::vector<std::string> lines = SplitCrLf(StripAnsi(shown), complete);
    if (!complete && !lines.empty()) lines.pop_back(); // cut short by the digit
    for (const std::string& l : lines) {
        std::size_t colon = l.find(": Soak wall of caller ");
        if (l.size() < 4 || l[0] != ' ' || colon == std::string::npos || colon > 3) continue;
        if (l.find(" Created By: " + CallerName) == std::string::npos) continue;
        int wall = std::atoi(l.c_str() + 1);
        if (wall >= 2 && wall <= 10) c.KnownWalls.insert(wall);
    }
}

// ---- The visit -------------------------------------------------------------------------------

bool ToMenu(SoakCaller& c) {
    c.SentMs = c.LaunchMs;
    if (!Expect(c, "Would you like Instructions? (Y/N) ", "start")) return false;
    Send(c, "n");
    if (!Expect(c, "-=Press any key to contuine=-", "the logo")) return false;
    Send(c, " ");
    if (!Expect(c, MenuPrompt, "the first main menu")) return false;
    c.MenuMs = NowMs();
    c.StepMs.erase(c.StepMs.begin()); // the start-up, not a prompt's answer
    return true;
}

std::string MakeLine(SoakCaller& c, int number, int line) {
    static constexpr std::string_view Letters =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 .,!?-'";
    std::string s = SoakLineTag(c.Number, number, line);
    const std::size_t length = std::size_t(Pick(c, int(s.size()) + 1, 70));
    while (s.size() < length)
        s += Letters[std::size_t(Pick(c, 0, int(Letters.size()) - 1))];
    if (s.back() == ' ') s.back() = 'x';
    return s;
}

// The handle question: Y and a handle, N for the caller's name, or Enter (which asks too).
bool AnswerHandle(SoakCaller& c, SoakEntry& e, int round) {
    if (!Expect(c, "Would you like to have a Handle(Y/N)? ", "the handle question")) return false;
    const int choice = Pick(c, 0, 9);
    if (choice == 0) {
        Send(c, "n\r");
        e.From = CallerName;
        return true;
    }
    Send(c, choice == 1 ? "\r" : "y\r");
    if (!Expect(c, "What Do you want to be called? ", "the handle")) return false;
    char handle[24];
    std::snprintf(handle, sizeof handle, "Soak%02d%s", c.Number, round > 0 ? " again" : "");
    e.From = handle;
    Send(c, e.From + "\r");
    return true;
}

// W: a wall from the list, a paint, one to ten lines, the handle, the review; mostly S, which
// sets saved.
bool WriteEntry(SoakCaller& c, bool& saved) {
    saved = false;
    Send(c, Pick(c, 0, 1) ? "w" : "W");
    if (!Expect(c, "What wall would you like to write to? ", "the write chooser")) return false;
    std::string shown;
    if (!Expect(c, " 1: The Main Wall Created By: The Sko-Ri-V Wall", "the chooser's list"))
        return false;
    Pump(c.Door, 0);
    LearnWalls(c, c.Door.CallerBytes);
    // Wall 1 often, so that many entries land on one wall; otherwise any wall seen in a list.
    std::vector<int> walls(c.KnownWalls.begin(), c.KnownWalls.end());
    const int wall = Pick(c, 0, 2) == 0 ? 1 : walls[std::size_t(Pick(c, 0, int(walls.size()) - 1))];
    Send(c, std::string(1, WallKey(wall)));
    if (!Expect(c, "Pick a Color of Spray Paint:", "the paint menu", &shown)) return false;
    LearnWalls(c, shown);
    if (!Expect(c, "M=Magenta C=Cyan W=White Q=Quit", "the paint keys")) return false;

    static constexpr std::string_view Paints = "RGYBMCW", Digits = "1234567";
    const std::size_t paint = std::size_t(Pick(c, 0, 6));
    SoakEntry e;
    e.Caller = c.Number;
    e.Number = c.NextNumber++;
    e.Wall = wall;
    e.Digit = Digits[paint];
    const char key = Paints[paint];
    Send(c, std::string(1, Pick(c, 0, 1) ? key : char(key + ('a' - 'A'))));
    if (!Expect(c, "Enter a blank line to Quit", "the entry")) return false;

    const int count = Pick(c, 1, 10);
    for (int k = 1; k <= count; ++k) {
        if (!Expect(c, "Line " + std::to_string(k) + ":", "a line prompt")) return false;
        e.Lines.push_back(MakeLine(c, e.Number, k));
        Send(c, e.Lines.back() + "\r");
    }
    if (count < 10) { // ten lines end the entry without a blank one
        if (!Expect(c, "Line " + std::to_string(count + 1) + ":", "a line prompt")) return false;
        Send(c, "\r");
    }

    for (int round = 0;; ++round) {
        if (!AnswerHandle(c, e, round)) return false;
        std::string preview;
        if (!Expect(c, "(S)ave (A)bort (R)edo", "the preview", &preview)) return false;
        std::string text = StripAnsi(preview);
        std::size_t from = 0;
        for (const std::string& l : e.Lines) {
            std::size_t p = text.find(l + "\r\n", from);
            if (p == std::string::npos) {
                Fail(c, "the preview lacks \"" + l + "\"");
                return false;
            }
            from = p + l.size();
        }
        if (!Expect(c, MenuPrompt, "the review's choice")) return false;
        const int choice = round == 0 ? Pick(c, 0, 19) : 2;
        if (choice == 0) { // redo: the handle question and the preview again
            ++c.Redos;
            Send(c, Pick(c, 0, 1) ? "r" : "R");
            continue;
        }
        if (choice == 1) {
            Send(c, "a");
            if (!Expect(c, MenuPrompt, "the menu after A")) return false;
            c.Aborted.push_back(e);
            return true;
        }
        c.Pending = e;
        Send(c, Pick(c, 0, 1) ? "s" : "S");
        if (!Expect(c, MenuPrompt, "the menu after S")) return false;
        c.Saved.push_back(e);
        c.Pending.reset();
        saved = true;
        return true;
    }
}

// R on the wall of the last entry saved: every page, then the caller's own entry must have been
// shown whole among what arrived.
bool ReadWall(SoakCaller& c) {
    const SoakEntry& mine = c.Saved.back();
    Send(c, Pick(c, 0, 1) ? "r" : "R");
    if (!Expect(c, "What wall would you like to Read? ", "the read chooser")) return false;
    if (!Expect(c, " 1: The Main Wall Created By: The Sko-Ri-V Wall", "the chooser's list"))
        return false;
    Send(c, std::string(1, WallKey(mine.Wall)));
    std::string shown, piece;
    for (;;) {
        const int which = ExpectAny(c, {"More? (Y,n) ", "-=Press Any Key To Continue=-"},
                                    "reading a wall", &piece);
        if (which < 0) return false;
        std::string text = StripAnsi(piece);
        // The answer erases the prompt (backspace, blank, backspace, twelve times) before the
        // next page's first line.
        const std::string erase = "\b \b";
        if (!shown.empty())
            while (text.rfind(erase, 0) == 0)
                text.erase(0, erase.size());
        shown += text;
        if (which == 1) break;
        ++c.ReadPages;
        Send(c, Pick(c, 0, 3) ? "y" : "\r");
    }
    ++c.Reads;
    std::string whole = "From: " + mine.From + "\r\n";
    for (const std::string& l : mine.Lines)
        whole += l + "\r\n";
    whole += std::string(52, '-') + "\r\n";
    if (shown.find(whole) != std::string::npos)
        ++c.ReadsFound;
    else
        c.ReadFaults.push_back("caller " + std::to_string(c.Number) + " read wall " +
                               std::to_string(mine.Wall) + " without its entry " +
                               std::to_string(mine.Number) + " shown whole");
    Send(c, " ");
    return Expect(c, MenuPrompt, "the menu after reading");
}

// C, early in the visit: a name when a number is free, else the used-up message.
bool CreateOwnWall(SoakCaller& c) {
    Send(c, "c");
    const int first =
        ExpectAny(c, {"Choose a name for your wall: ", "Sorry All Of the Wall's are used Up"}, "C");
    if (first < 0) return false;
    if (first == 0) {
        char name[48];
        std::snprintf(name, sizeof name, "Soak wall of caller %02d", c.Number);
        c.WallName = name;
        Send(c, c.WallName + "\r");
        // Another node may have taken the last number while this caller typed the name.
        const int after = ExpectAny(c, {MenuPrompt, "Sorry All Of the Wall's are used Up"},
                                    "the menu after the wall's name");
        if (after < 0) return false;
        if (after == 0) {
            c.CreateAccepted = true;
            return true;
        }
    }
    c.CreateRefused = true;
    if (!Expect(c, "-=Press Any Key to Contuine=-", "the used-up pause")) return false;
    Send(c, " ");
    return Expect(c, MenuPrompt, "the menu after the used-up message");
}

// C a second time in the visit: one wall per visit.
bool CreateAgain(SoakCaller& c) {
    Send(c, "C");
    if (!Expect(c, "Sorry you can only create 1 wall per a Day", "a second C")) return false;
    if (!Expect(c, "-=Press any key to Contuine=-", "the one-wall pause")) return false;
    c.SecondCreateRefused = true;
    Send(c, " ");
    return Expect(c, MenuPrompt, "the menu after the one-wall message");
}

// Q: the closing screen, its five-second wait, the end. The CPU is read a second into the wait
// and once more when the process has ended but is not yet reaped.
bool Quit(SoakCaller& c) {
    const std::string closing = "Returning to " + BbsName;
    Send(c, Pick(c, 0, 1) ? "q" : "Q");
    c.QuitMs = c.SentMs;
    while (NowMs() < c.QuitMs + 1000 && !c.Door.LineEof) {
        Pump(c.Door, 20);
        if (c.ClosingMs == 0 && ScreenContains(c.Door.Caller, closing)) c.ClosingMs = NowMs();
    }
    c.InClosingWait = ReadCpu(c.Door.Pid);
    if (c.ClosingMs == 0) {
        if (!WaitForCallerText(c.Door, closing, StepTimeoutMs)) {
            Fail(c, "no closing screen after Q");
            return false;
        }
        c.ClosingMs = NowMs();
    }
    for (int row = 1; row <= ScreenRows; ++row) {
        std::string text = ScreenRowText(c.Door.Caller, row);
        std::size_t p = text.find("You have ");
        if (p != std::string::npos && text.find(" Min Remaining") != std::string::npos)
            c.MinutesShown = std::atoi(text.c_str() + p + 9);
    }
    siginfo_t info{};
    const long long deadline = NowMs() + 20000;
    for (;;) {
        info.si_pid = 0;
        if (waitid(P_PID, id_t(c.Door.Pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == c.Door.Pid)
            break;
        if (NowMs() > deadline) break;
        Pump(c.Door, 20);
    }
    c.ExitMs = NowMs();
    c.AtExit = ReadCpu(c.Door.Pid);
    c.ExitCode = WaitForExit(c.Door, 5000);
    return true;
}

// ---- The run ---------------------------------------------------------------------------------

struct SoakRun {
    std::mutex Lock;
    std::condition_variable Changed;
    int AtQuiet = 0;      // callers at the quiet phase's menu, or given up
    bool QuitNow = false; // the quiet phase is over
    int Seconds = 60;     // each caller plays this long from its first main menu
};

SoakRun Run;

void ArriveAtQuiet() {
    std::lock_guard<std::mutex> hold(Run.Lock);
    ++Run.AtQuiet;
    Run.Changed.notify_all();
}

void RunCaller(SoakCaller& c) {
    bool ok = ToMenu(c);
    bool created = false;
    const long long deadline = c.MenuMs + Run.Seconds * 1000LL;
    while (ok && NowMs() < deadline) {
        if (c.Creator && !created) { // early, so that the creators compete for the numbers
            ok = CreateOwnWall(c);
            created = true;
            continue;
        }
        bool saved = false;
        ok = WriteEntry(c, saved);
        if (ok && saved) ok = ReadWall(c);
    }
    if (ok && created) ok = CreateAgain(c);

    c.InQuiet = ok;
    ArriveAtQuiet();
    {
        std::unique_lock<std::mutex> hold(Run.Lock);
        while (!Run.QuitNow) {
            hold.unlock();
            Pump(c.Door, 100); // a terminal keeps reading what arrives
            hold.lock();
        }
    }
    if (ok) ok = Quit(c);
    if (!ok && c.ExitCode < 0) c.ExitCode = WaitForExit(c.Door, 2000);
}

struct Figures {
    std::vector<std::string> Faults; // every failed check
    void Fault(const std::string& f) { Faults.push_back(f); }
};

std::string Upper(std::string s) {
    for (char& ch : s)
        ch = char(std::toupper(static_cast<unsigned char>(ch)));
    return s;
}

// Sizes of the error files beside the program (a run-time error or an abnormal end adds to them).
std::map<std::string, std::uintmax_t> ErrorFileSizes() {
    std::map<std::string, std::uintmax_t> sizes;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(BuildPath(""), ec)) {
        std::string ext = Upper(e.path().extension().string());
        if (ext == ".ERR" || ext == ".LOG") sizes[e.path().string()] = e.file_size(ec);
    }
    return sizes;
}

std::string Seconds(double s) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", s);
    return text;
}

double Percentile(std::vector<int> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, std::size_t(q * double(v.size() - 1) + 0.5))];
}

} // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    int callers = argc > 2 ? std::atoi(argv[2]) : 64;
    if (argc > 3 || seconds < 1 || callers < 1 || callers > 99) {
        std::fprintf(stderr, "usage: soak_bench [seconds] [callers 1..99]\n");
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);

    const std::string dir = MakeTempDir();
    NodeOptions node;
    node.Port = "COM1";
    WriteNodeFiles(dir, node);
    const std::string dorinfo = ReadFile(dir + "/DORINFO1.DEF");
    const std::string exitInfo = ReadFile(dir + "/EXITINFO.BBS");
    const std::string config = ReadFile(dir + "/skoriv.cfg");
    const auto errorFilesBefore = ErrorFileSizes();
    std::printf("soak: %d remote callers for %d s on one wall directory %s\n", callers, seconds,
                dir.c_str());
    std::fflush(stdout);

    std::vector<std::unique_ptr<SoakCaller>> all;
    const long long runStart = NowMs();
    for (int n = 1; n <= callers; ++n) {
        auto c = std::make_unique<SoakCaller>();
        c->Number = n;
        c->Creator = n % 4 == 1;
        c->Random.seed(unsigned(n));
        LaunchOptions o;
        o.Program = BuildPath("skoriv");
        o.WorkDir = dir;
        o.Env = {"FOSSIL=COM1=fd:3", "RA=" + dir}; // RA: the BBS's directory, as a host sets it
        o.SysopPty = false; // the sysop's side a pipe: a host node without a local terminal
        o.LineSocket = true;
        c->LaunchMs = NowMs();
        if (!Launch(o, c->Door)) {
            std::fprintf(stderr, "soak: cannot start %s\n", o.Program.c_str());
            return 1;
        }
        all.push_back(std::move(c));
    }
    Run.Seconds = seconds;
    std::vector<std::thread> threads;
    for (auto& c : all)
        threads.emplace_back(RunCaller, std::ref(*c));

    // The quiet phase: every caller waits at the main menu; the nodes should sleep.
    {
        std::unique_lock<std::mutex> hold(Run.Lock);
        Run.Changed.wait(hold, [&] { return Run.AtQuiet == callers; });
    }
    const long long soakEnd = NowMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(300)); // the last menus settle
    for (auto& c : all)
        if (c->InQuiet) c->QuietStart = ReadCpu(c->Door.Pid);
    const long long quietStart = NowMs();
    std::this_thread::sleep_for(std::chrono::seconds(QuietSeconds));
    for (auto& c : all)
        if (c->InQuiet) c->QuietEnd = ReadCpu(c->Door.Pid);
    const double quietSeconds = double(NowMs() - quietStart) / 1000.0;
    {
        std::lock_guard<std::mutex> hold(Run.Lock);
        Run.QuitNow = true;
        Run.Changed.notify_all();
    }
    for (std::thread& t : threads)
        t.join();
    const long long runEnd = NowMs();
    rusage children{}, self{};
    getrusage(RUSAGE_CHILDREN, &children);
    getrusage(RUSAGE_SELF, &self);

    Figures fig;

    // ---- Callers and exits
    int exitZero = 0;
    std::map<int, int> exitCodes;
    for (auto& c : all) {
        if (!c->Failure.empty()) fig.Fault(c->Failure);
        for (const std::string& f : c->ReadFaults)
            fig.Fault(f);
        exitCodes[c->ExitCode]++;
        if (c->ExitCode == 0)
            ++exitZero;
        else
            fig.Fault("caller " + std::to_string(c->Number) + ": exit code " +
                      std::to_string(c->ExitCode));
    }

    // ---- The wall directory
    std::map<std::string, std::vector<std::string>> names; // upper-case name -> entries
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        names[Upper(e.path().filename().string())].push_back(e.path().filename().string());
    for (const auto& [upper, list] : names)
        if (list.size() > 1) fig.Fault("several files named " + upper + " in different cases");
    auto fileOf = [&](const std::string& upper) -> std::string {
        auto it = names.find(upper);
        return it == names.end() ? std::string() : dir + "/" + it->second.front();
    };
    if (ReadFile(dir + "/DORINFO1.DEF") != dorinfo) fig.Fault("DORINFO1.DEF was changed");
    if (ReadFile(dir + "/EXITINFO.BBS") != exitInfo) fig.Fault("EXITINFO.BBS was changed");
    if (ReadFile(dir + "/skoriv.cfg") != config) fig.Fault("skoriv.cfg was changed");

    // The list: each accepted C exactly once, under numbers of their own, nothing else.
    std::vector<std::string> listFaults;
    std::vector<SoakListLine> list;
    const std::string listPath = fileOf("CMENU.ANS");
    int attempts = 0, accepted = 0, refused = 0, secondRefused = 0;
    for (auto& c : all) {
        attempts += c->CreateAccepted || c->CreateRefused;
        accepted += c->CreateAccepted;
        refused += c->CreateRefused;
        secondRefused += c->SecondCreateRefused;
        if ((c->CreateAccepted || c->CreateRefused) && c->InQuiet && !c->SecondCreateRefused)
            fig.Fault("caller " + std::to_string(c->Number) + ": a second C was not refused");
    }
    if (accepted > 0 && listPath.empty()) fig.Fault("walls were created but there is no list");
    if (!listPath.empty()) list = ParseWallList(ReadFile(listPath), listFaults);
    for (const std::string& f : listFaults)
        fig.Fault(f);
    std::map<int, SoakListLine> listed;
    std::map<std::string, int> nameCount;
    for (const SoakListLine& l : list) {
        if (l.Wall < 2 || l.Wall > 10)
            fig.Fault("the list shows wall number " + std::to_string(l.Wall));
        if (listed.count(l.Wall))
            fig.Fault("the list shows wall " + std::to_string(l.Wall) + " twice");
        listed[l.Wall] = l;
        nameCount[l.Name]++;
        if (l.Creator != CallerName) fig.Fault("the list names creator \"" + l.Creator + "\"");
    }
    for (auto& c : all) {
        if (!c->CreateAccepted) {
            if (!c->WallName.empty() && nameCount.count(c->WallName))
                fig.Fault("\"" + c->WallName + "\" is listed though its creation was refused");
            continue;
        }
        const int n = nameCount.count(c->WallName) ? nameCount[c->WallName] : 0;
        if (n != 1) fig.Fault("\"" + c->WallName + "\" is listed " + std::to_string(n) + " times");
    }
    for (const auto& [name, n] : nameCount) {
        bool known = false;
        for (auto& c : all)
            known = known || (c->CreateAccepted && c->WallName == name);
        if (!known) fig.Fault("the list names a wall nobody created: \"" + name + "\"");
    }
    if (accepted != std::min(attempts, WallNumbers))
        fig.Fault(std::to_string(attempts) + " C attempts gave " + std::to_string(accepted) +
                  " walls; expected " + std::to_string(std::min(attempts, WallNumbers)));

    // The wall files: wall 1 and the listed walls, no others.
    std::map<int, SoakWallFile> walls;
    for (int wall = 1; wall <= 10; ++wall) {
        const std::string path = fileOf(std::string("WALL") + WallKey(wall) + ".SKV");
        const bool isListed = listed.count(wall) > 0;
        if (path.empty()) {
            if (isListed) fig.Fault("wall " + std::to_string(wall) + " is listed but has no file");
            continue;
        }
        if (wall != 1 && !isListed)
            fig.Fault("wall " + std::to_string(wall) + " has a file but is not in the list");
        const std::string bytes = ReadFile(path);
        SoakWallFile f = ParseWallFile(wall, bytes, wall != 1);
        for (const std::string& x : f.Faults)
            fig.Fault(x);
        if (isListed && f.Header != listed[wall].Text)
            fig.Fault("wall " + std::to_string(wall) + "'s header \"" + f.Header +
                      "\" differs from its list line \"" + listed[wall].Text + "\"");
        if (f.Banner && !f.Entries.empty() &&
            bytes.rfind(SoakBanner(f.Entries.front().Digit), 0) != 0)
            fig.Fault("wall 1's banner does not match the paint of its first entry");
        walls[wall] = std::move(f);
    }

    // Every entry saved: exactly once, in its wall, whole; nothing aborted, nothing unknown.
    std::map<std::pair<int, int>, std::vector<const SoakEntry*>> found;
    std::size_t entriesInFiles = 0;
    for (const auto& [wall, f] : walls) {
        std::map<int, int> lastNumber; // per caller, entries must follow their saving order
        for (const SoakEntry& e : f.Entries) {
            ++entriesInFiles;
            found[{e.Caller, e.Number}].push_back(&e);
            if (lastNumber[e.Caller] >= e.Number)
                fig.Fault("wall " + std::to_string(wall) + ": caller " + std::to_string(e.Caller) +
                          "'s entries out of order");
            lastNumber[e.Caller] = e.Number;
        }
    }
    std::size_t saved = 0, savedFound = 0, aborted = 0, pending = 0;
    std::set<std::pair<int, int>> expected;
    for (auto& c : all) {
        for (const SoakEntry& e : c->Saved) {
            ++saved;
            expected.insert({e.Caller, e.Number});
            auto it = found.find({e.Caller, e.Number});
            const std::size_t n = it == found.end() ? 0 : it->second.size();
            const std::string id = "caller " + std::to_string(e.Caller) + "'s entry " +
                                   std::to_string(e.Number) + " on wall " + std::to_string(e.Wall);
            if (n != 1) {
                fig.Fault(id + " is in the walls " + std::to_string(n) + " times");
                continue;
            }
            const SoakEntry& got = *it->second.front();
            if (got.Wall != e.Wall || got.From != e.From || got.Digit != e.Digit ||
                got.Lines != e.Lines)
                fig.Fault(id + " is not as saved (wall " + std::to_string(got.Wall) + ", from \"" +
                          got.From + "\", " + std::to_string(got.Lines.size()) + " lines)");
            else
                ++savedFound;
        }
        for (const SoakEntry& e : c->Aborted) {
            ++aborted;
            expected.insert({e.Caller, e.Number});
            if (found.count({e.Caller, e.Number}))
                fig.Fault("caller " + std::to_string(e.Caller) + "'s aborted entry " +
                          std::to_string(e.Number) + " is on a wall");
        }
        if (c->Pending) {
            ++pending;
            expected.insert({c->Pending->Caller, c->Pending->Number});
        }
    }
    for (const auto& [key, places] : found)
        if (!expected.count(key))
            fig.Fault("an entry nobody saved: caller " + std::to_string(key.first) + " entry " +
                      std::to_string(key.second));

    // Error files beside the program.
    for (const auto& [path, size] : ErrorFileSizes()) {
        auto it = errorFilesBefore.find(path);
        std::uintmax_t before = it == errorFilesBefore.end() ? 0 : it->second;
        if (size != before) {
            std::string tail = ReadFile(path).substr(std::size_t(before));
            fig.Fault(path + " grew by " + std::to_string(size - before) + " bytes:\n" + tail);
        }
    }

    // ---- CPU
    double soakCpu = 0, cpuSum = 0, cpuMax = 0, cpuMin = 1e9, quietMax = 0, quietSum = 0,
           closingMax = 0;
    double closingWaitMin = 1e9, closingWaitMax = 0, quitMin = 1e9, quitMax = 0;
    int quietNodes = 0, cpuNodes = 0, maxNode = 0, quietMaxNode = 0;
    int minutesMin = 1000, minutesMax = -1;
    bool allNs = true;
    for (auto& c : all) {
        if (c->AtExit.Ok) {
            const double cpu = CpuTotal(c->AtExit);
            cpuSum += cpu;
            ++cpuNodes;
            if (cpu > cpuMax) maxNode = c->Number;
            cpuMax = std::max(cpuMax, cpu);
            cpuMin = std::min(cpuMin, cpu);
            allNs = allNs && c->AtExit.HaveNs;
        }
        if (c->InClosingWait.Ok && c->AtExit.Ok)
            closingMax = std::max(closingMax, CpuBetween(c->InClosingWait, c->AtExit));
        if (c->ClosingMs > 0 && c->ExitMs > 0) {
            // The closing screen is on the caller's screen through the five-second wait.
            const double wait = double(c->ExitMs - c->ClosingMs) / 1000.0;
            const double quit = double(c->ExitMs - c->QuitMs) / 1000.0;
            closingWaitMin = std::min(closingWaitMin, wait);
            closingWaitMax = std::max(closingWaitMax, wait);
            quitMin = std::min(quitMin, quit);
            quitMax = std::max(quitMax, quit);
            if (wait < 4.5 || wait > 10.0)
                fig.Fault("caller " + std::to_string(c->Number) + ": the closing screen arrived " +
                          Seconds(wait) + " s before the door ended (" + Seconds(quit) +
                          " s after Q)");
        }
        if (c->MinutesShown >= 0) {
            minutesMin = std::min(minutesMin, c->MinutesShown);
            minutesMax = std::max(minutesMax, c->MinutesShown);
            const long long life = (c->ClosingMs - c->LaunchMs) / 60000 + 1;
            if (c->MinutesShown > 59 || c->MinutesShown < 59 - life - 1)
                fig.Fault("caller " + std::to_string(c->Number) + ": the closing screen says " +
                          std::to_string(c->MinutesShown) + " minutes remaining");
        } else if (c->ClosingMs > 0) {
            fig.Fault("caller " + std::to_string(c->Number) + ": no \"You have N Min Remaining\"");
        }
        if (c->QuietStart.Ok) soakCpu += CpuTotal(c->QuietStart);
        if (c->QuietStart.Ok && c->QuietEnd.Ok) {
            const double q = CpuBetween(c->QuietStart, c->QuietEnd);
            ++quietNodes;
            quietSum += q;
            if (q > quietMax) quietMaxNode = c->Number;
            quietMax = std::max(quietMax, q);
            if (q > quietSeconds * IdleGoalPercent / 100.0)
                fig.Fault("caller " + std::to_string(c->Number) + "'s node used " +
                          Seconds(q * 1000.0) + " ms of CPU while it waited");
        }
    }
    if (quietNodes != callers)
        fig.Fault(std::to_string(callers - quietNodes) + " nodes were not measured while waiting");

    // ---- Report
    auto tv = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    std::vector<int> steps;
    int reads = 0, readsFound = 0, pages = 0, redos = 0;
    std::size_t savedMin = SIZE_MAX, savedMax = 0;
    long long menuMax = 0;
    for (auto& c : all) {
        steps.insert(steps.end(), c->StepMs.begin(), c->StepMs.end());
        reads += c->Reads;
        readsFound += c->ReadsFound;
        pages += c->ReadPages;
        redos += c->Redos;
        savedMin = std::min(savedMin, c->Saved.size());
        savedMax = std::max(savedMax, c->Saved.size());
        if (c->MenuMs) menuMax = std::max(menuMax, c->MenuMs - c->LaunchMs);
    }
    const double wallClock = double(runEnd - runStart) / 1000.0;
    std::printf("phases: start to the last first menu %.2f s, soak until %.2f s, quiet %.2f s, "
                "all ended at %.2f s\n",
                double(menuMax) / 1000.0, double(soakEnd - runStart) / 1000.0, quietSeconds,
                wallClock);
    std::printf("entries: %zu saved (per caller %zu..%zu), %zu found whole in their walls, "
                "%zu aborted (none may appear), %zu unconfirmed, %d redos\n",
                saved, savedMin == SIZE_MAX ? 0 : savedMin, savedMax, savedFound, aborted, pending,
                redos);
    std::printf("        %zu entries in the wall files:", entriesInFiles);
    for (const auto& [wall, f] : walls)
        std::printf(" wall %d %zu", wall, f.Entries.size());
    std::printf("\n");
    std::printf("reads: %d walls read through %d \"More?\" pages; own entry shown whole in %d\n",
                reads, pages, readsFound);
    std::printf("walls: %d C attempts, %d created, %d refused (all used), %d second C refused; "
                "list:",
                attempts, accepted, refused, secondRefused);
    for (const auto& [wall, l] : listed)
        std::printf(" %d=\"%s\"", wall, l.Name.c_str());
    std::printf("\n");
    std::printf("exit codes:");
    for (const auto& [code, n] : exitCodes)
        std::printf(" %d x %d", n, code);
    std::printf("; Q to the end %.2f..%.2f s, closing screen shown %.2f..%.2f s before the end; "
                "minutes shown %d..%d\n",
                quitMin == 1e9 ? 0 : quitMin, quitMax, closingWaitMin == 1e9 ? 0 : closingWaitMin,
                closingWaitMax, minutesMin, minutesMax);
    std::printf("steps: %zu prompts, latency median %.0f ms, p99 %.0f ms, max %.0f ms\n",
                steps.size(), Percentile(steps, 0.5), Percentile(steps, 0.99),
                Percentile(steps, 1.0));
    std::printf("CPU (%s): nodes %.2f s in all over %.2f s wall-clock = %.2f cores; per node "
                "%.3f..%.3f s (max caller %d), mean %.3f s = %.2f %% of one core\n",
                allNs ? "schedstat" : "ticks", cpuSum, wallClock, cpuSum / wallClock,
                cpuMin == 1e9 ? 0 : cpuMin, cpuMax, maxNode, cpuNodes ? cpuSum / cpuNodes : 0,
                cpuNodes ? 100.0 * cpuSum / cpuNodes / wallClock : 0);
    std::printf("     while playing (start to the quiet phase, %.2f s): %.2f s = %.2f cores; "
                "%.1f us per prompt answered\n",
                double(soakEnd - runStart) / 1000.0, soakCpu,
                soakCpu / (double(soakEnd - runStart) / 1000.0),
                steps.empty() ? 0 : 1e6 * soakCpu / double(steps.size()));
    std::printf("     reaped children %.2f s (user %.2f, system %.2f); this program %.2f s\n",
                tv(children.ru_utime) + tv(children.ru_stime), tv(children.ru_utime),
                tv(children.ru_stime), tv(self.ru_utime) + tv(self.ru_stime));
    std::printf("waiting: %d nodes at the menu for %.2f s used %.3f ms in all, at most %.3f ms "
                "(caller %d) = %.4f %% of one core (goal under %.1f %%); from a second into the "
                "closing wait to the end at most %.3f ms\n",
                quietNodes, quietSeconds, quietSum * 1000.0, quietMax * 1000.0, quietMaxNode,
                100.0 * quietMax / quietSeconds, IdleGoalPercent, closingMax * 1000.0);

    const double promptUs = steps.empty() ? 0 : 1e6 * soakCpu / double(steps.size());
    ReportGoal("soak CPU per prompt", BenchText("%.1f us", promptUs),
               BenchText("<= %.1f us", PromptGoalUs), !steps.empty() && promptUs <= PromptGoalUs);
    const double quietPercent = 100.0 * quietMax / quietSeconds;
    ReportGoal("soak waiting node CPU", BenchText("%.4f %% of one core", quietPercent),
               BenchText("< %.1f %%", IdleGoalPercent), quietPercent < IdleGoalPercent);

    if (!fig.Faults.empty()) {
        // Faults that differ only in their numbers are shown once, with their count.
        std::map<std::string, std::pair<int, std::string>> kinds;
        std::vector<std::string> order;
        for (const std::string& f : fig.Faults) {
            std::string kind;
            for (char ch : f.substr(0, f.find('\n')))
                if (!(ch >= '0' && ch <= '9') || kind.empty() || kind.back() != '#')
                    kind += ch >= '0' && ch <= '9' ? '#' : ch;
            if (!kinds.count(kind)) order.push_back(kind);
            auto& k = kinds[kind];
            if (k.first++ == 0) k.second = f;
        }
        std::printf("FAILED: %zu checks\n", fig.Faults.size());
        for (const std::string& kind : order)
            std::printf("  - %dx, first: %s\n", kinds[kind].first, kinds[kind].second.c_str());
        std::printf("the wall directory is kept: %s\n", dir.c_str());
        setenv("SKORIV_KEEP_TEMP", "1", 1);
        return 1;
    }
    std::printf("all checks passed\n");
    RemoveTree(dir);
    return BenchGoalsMet ? 0 : 1;
}
