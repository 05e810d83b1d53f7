// Raw mode on the host terminal, saved once and restored once, on every way out: TerminalRestore
// (from ConsoleStop), an exit handler, fatal signals and a sanitizer's death report. The signal
// handler writes the saved leave sequences and restores the settings with async-signal-safe
// calls only (write, poll, fcntl, clock_gettime, tcsetattr, sigaction, raise), then hands the
// signal on to whoever had it. A leave sequence waits for room a bounded time, then is dropped.
//
// Raw mode is kilo's, with output processing left on: no echo, no line editing, no signals from
// the keyboard (Ctrl-C arrives as a byte and becomes Ctrl-Break), no CR translation, 8-bit
// characters. Output processing stays on so that a plain line on standard error still starts at
// the left margin; the drawing itself never relies on it. Settings change with TCSANOW, so keys
// typed before the door started are kept.
#include "platform/terminal.h"
#include "platform/clock.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

constexpr int MaxTerminals = 2; // standard input and standard output may be two terminals

struct SavedTerminal {
    bool Used = false;   // an entry for a terminal in raw mode (TerminalEnterRaw)
    int Fd = -1;         // the descriptor it was entered on
    dev_t Device = 0;    // which terminal (st_rdev), to enter it once
    termios Saved{};     // its settings before raw mode
    char Leave[64] = {}; // written before restoring (TerminalSetLeaveSequence)
    int LeaveLength = 0;
};

struct TerminalState {
    SavedTerminal Terminals[MaxTerminals];
    volatile sig_atomic_t Raw = 0;  // some entry is in raw mode; cleared by the restore
    bool HandlersInstalled = false; // exit and signal handlers (first TerminalEnterRaw)
};
TerminalState Term;
volatile sig_atomic_t Resized = 0; // SIGWINCH: the terminal's content is no longer known

void OnResize(int) {
    Resized = 1;
}

// Signals that end the program without its exit chain. The first five always get the restore in
// front of their previous handler; the others only when nobody has claimed them.
constexpr int AlwaysSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGABRT, SIGILL};
constexpr int DefaultOnlySignals[] = {SIGPIPE, SIGQUIT, SIGTRAP, SIGSYS, SIGXCPU, SIGXFSZ};
struct sigaction PreviousAction[NSIG];

// Writes without blocking: the descriptor is non-blocking for the write (and put back as it
// was, since a terminal's open file is shared with the shell), and room is waited for in poll
// until LeaveRoomWaitMs have passed. Async-signal-safe.
bool WriteWithoutBlocking(int fd, const char* bytes, size_t size) {
    const int flags = fcntl(fd, F_GETFL);
    const bool wasBlocking = flags >= 0 && !(flags & O_NONBLOCK);
    if (wasBlocking) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const long long deadline = MonotonicMilliseconds() + LeaveRoomWaitMs;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (!(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))) break;
        const long long left = deadline - MonotonicMilliseconds();
        if (left <= 0) break; // no room in time: the rest is dropped
        pollfd p = {fd, POLLOUT, 0};
        if (poll(&p, 1, int(left)) < 0 && errno != EINTR) break;
    }
    if (wasBlocking) fcntl(fd, F_SETFL, flags);
    return done == size;
}

// The restore itself, async-signal-safe.
void RestoreAll() {
    if (!Term.Raw) return;
    Term.Raw = 0;
    for (SavedTerminal& t : Term.Terminals) {
        if (!t.Used) continue;
        WriteWithoutBlocking(t.Fd, t.Leave, size_t(t.LeaveLength));
        tcsetattr(t.Fd, TCSANOW, &t.Saved);
        tcflush(t.Fd, TCIFLUSH); // keys left over belong to the door, not to the shell after it
        t.Used = false;
    }
}

void FatalSignal(int sig, siginfo_t* info, void*) {
    int saved = errno;
    RestoreAll();
    sigaction(sig, &PreviousAction[sig], nullptr);
    errno = saved;
    // A fault repeats when the handler returns and then reaches the previous handler with its
    // address; anything sent is sent again.
    bool fault = (sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE || sig == SIGILL) && info &&
                 info->si_code > 0;
    if (!fault) raise(sig);
}

void InstallHandlers() {
    if (Term.HandlersInstalled) return;
    Term.HandlersInstalled = true;
    std::atexit(TerminalRestore);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(RestoreAll);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = FatalSignal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int sig : AlwaysSignals)
        sigaction(sig, &action, &PreviousAction[sig]);
    for (int sig : DefaultOnlySignals) {
        struct sigaction current;
        if (sigaction(sig, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) &&
            current.sa_handler == SIG_DFL)
            sigaction(sig, &action, &PreviousAction[sig]);
    }
}

} // namespace

bool TerminalEnterRaw(int fd) {
    struct stat st;
    if (!isatty(fd) || fstat(fd, &st) != 0) return false;
    SavedTerminal* slot = nullptr;
    for (SavedTerminal& t : Term.Terminals) {
        if (t.Used && t.Device == st.st_rdev) return true;
        if (!t.Used && !slot) slot = &t;
    }
    if (!slot) return false;
    termios saved;
    if (tcgetattr(fd, &saved) != 0) return false;
    termios raw = saved;
    raw.c_iflag &= tcflag_t(~(BRKINT | ICRNL | INPCK | ISTRIP | IXON));
    raw.c_cflag |= CS8;
    raw.c_lflag &= tcflag_t(~(ECHO | ICANON | IEXTEN | ISIG));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    InstallHandlers();
    if (tcsetattr(fd, TCSANOW, &raw) != 0) return false;
    *slot = SavedTerminal();
    slot->Fd = fd;
    slot->Device = st.st_rdev;
    slot->Saved = saved;
    slot->Used = true;
    Term.Raw = 1;
    return true;
}

void TerminalSetLeaveSequence(int fd, std::string_view bytes) {
    struct stat st;
    if (fstat(fd, &st) != 0) return;
    for (SavedTerminal& t : Term.Terminals) {
        if (!t.Used || t.Device != st.st_rdev) continue;
        size_t n = bytes.size() < sizeof t.Leave ? bytes.size() : sizeof t.Leave - 1;
        t.LeaveLength = 0; // a signal in between writes nothing rather than half a sequence
        std::memcpy(t.Leave, bytes.data(), n);
        t.Fd = fd;
        t.LeaveLength = int(n);
    }
}

void TerminalRestore() {
    RestoreAll();
}

bool TerminalIsRaw() {
    return Term.Raw != 0;
}

bool WriteBounded(int fd, std::string_view bytes) {
    return WriteWithoutBlocking(fd, bytes.data(), bytes.size());
}

int TerminalRows(int fd) {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) != 0) return 0;
    return int(ws.ws_row);
}

void TerminalWatchResize() {
    struct sigaction resize = {};
    resize.sa_handler = OnResize;
    resize.sa_flags = SA_RESTART;
    sigemptyset(&resize.sa_mask);
    sigaction(SIGWINCH, &resize, nullptr);
}

bool TerminalResized() {
    if (!Resized) return false;
    Resized = 0;
    return true;
}

std::size_t WriteWithinWait(int fd, std::string_view bytes, int waitMs, bool& failed) {
    std::string_view rest = bytes;
    const long long deadline = MonotonicMilliseconds() + waitMs;
    while (!rest.empty()) {
        pollfd p = {fd, POLLOUT, 0};
        const long long left = std::max(0LL, deadline - MonotonicMilliseconds());
        const int ready = poll(&p, 1, int(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) break; // no room: the rest is dropped
        const ssize_t n = write(fd, rest.data(), std::min<size_t>(rest.size(), PIPE_BUF));
        if (n > 0) {
            rest.remove_prefix(size_t(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        } else {
            failed = true;
            break;
        }
    }
    return bytes.size() - rest.size();
}
