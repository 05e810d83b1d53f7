// The end-to-end harness: child processes on a pseudo-terminal, pipes and a socket pair, read with
// poll into two text screens. Contents: process record; launching; reading; keys and line; exit;
// screens; files.
#include "e2e/support/harness.h"
#include "platform/clock.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

namespace {

// Runs a program on a pseudo-terminal or pipes, with a socket pair as the caller's line where
// asked, and keeps its output both as raw bytes and as a text screen. Launch fills a DoorProcess;
// the waiting, sending and exit functions then read both sides through ReadSome. No thread reads
// in the background, so the screens and byte records advance only while such a call runs.
// WaitForExit reaps the child, and the destructor kills one that is still running. The file
// helpers prepare and inspect the directories the programs work in.
long long NowMs() {
    return MonotonicMilliseconds();
}

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Drain relies on this: it reads until the descriptor has nothing more, and on a blocking one that
// last read would hang the test.
void SetNonBlocking(int fd) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Temporary directories made here, removed at exit unless something failed. Never destroyed, so
// that the exit handler can still read it.
std::vector<std::string>& TempDirs() {
    static auto* dirs = new std::vector<std::string>;
    return *dirs;
}

void RemoveTempDirsAtExit() {
    // The variable counts as soon as it is set, even to an empty value.
    if (std::getenv("SKORIV_KEEP_TEMP")) return;
    const ::testing::UnitTest* unit = ::testing::UnitTest::GetInstance();
    if (unit && unit->Failed()) return;
    // With an error code remove_all reports failure without throwing, which would end the process
    // from inside an exit handler.
    std::error_code ec;
    for (const std::string& d : TempDirs())
        std::filesystem::remove_all(d, ec);
}

} // namespace

// ---- Process record --------------------------------------------------------------------------

DoorProcess::DoorProcess() {
    ScreenReset(Sysop);
    ScreenReset(Caller);
}

// Ends whatever the record still owns. The kill is skipped once Exited is set, because the system
// may have given a reaped pid to another process.
static void KillAndReap(DoorProcess& p) {
    if (p.Pid > 0 && !p.Exited) {
        kill(p.Pid, SIGKILL);
        int status = 0;
        while (waitpid(p.Pid, &status, 0) < 0 && errno == EINTR) {
        }
        p.Exited = true;
    }
    // On a pseudo-terminal both fields hold one descriptor, and a second close could hit a file
    // opened in between.
    if (p.SysopInFd != p.SysopFd) CloseFd(p.SysopInFd);
    p.SysopInFd = -1;
    CloseFd(p.SysopFd);
    CloseFd(p.LineFd);
}

DoorProcess::~DoorProcess() {
    KillAndReap(*this);
}

// The assignment first runs KillAndReap on this new record, so the members' initial values must
// describe no process and no open descriptor.
DoorProcess::DoorProcess(DoorProcess&& other) noexcept {
    *this = std::move(other);
}

// The process held so far is ended before its fields are overwritten, or its pid and descriptors
// would be lost. The source is left with -1 and Exited set, so its destructor finds nothing to
// kill or close.
DoorProcess& DoorProcess::operator=(DoorProcess&& other) noexcept {
    if (this == &other) return *this;
    KillAndReap(*this);
    Pid = std::exchange(other.Pid, -1);
    SysopFd = std::exchange(other.SysopFd, -1);
    SysopInFd = std::exchange(other.SysopInFd, -1);
    LineFd = std::exchange(other.LineFd, -1);
    Sysop = other.Sysop;
    Caller = other.Caller;
    SysopBytes = std::move(other.SysopBytes);
    CallerBytes = std::move(other.CallerBytes);
    ExitCode = other.ExitCode;
    SysopPty = other.SysopPty;
    SysopEof = other.SysopEof;
    LineEof = other.LineEof;
    Exited = std::exchange(other.Exited, true);
    PtyName = std::move(other.PtyName);
    return *this;
}

// ---- Launching -------------------------------------------------------------------------------

static std::vector<std::string> CleanEnvironment(const LaunchOptions& options) {
    // Built up from nothing, so that other variables of the shell running the tests cannot change
    // what the program does.
    std::vector<std::string> env;
    const char* path = std::getenv("PATH");
    const char* home = std::getenv("HOME");
    env.push_back(std::string("PATH=") + (path ? path : "/usr/local/bin:/usr/bin:/bin"));
    env.push_back(std::string("HOME=") + (home ? home : "/tmp"));
    env.push_back("TERM=xterm");
    // The sanitizers' settings of the test run reach the program under test.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
    for (const std::string& e : options.Env) {
        std::string name = e.substr(0, e.find('='));
        // An entry from the options replaces one of the same name. The comparison includes the
        // equals sign: "TERM=vt100" removes "TERM=xterm" but would leave "TERMINFO=x".
        std::erase_if(env, [&](const std::string& x) {
            return x.compare(0, name.size() + 1, name + "=") == 0;
        });
        env.push_back(e);
    }
    return env;
}

// In the child, between fork and exec: async-signal-safe calls only. The descriptors in, out,
// err and line (or -1) become 0, 1, 2 and 3; every other descriptor closes at exec. A failure is
// reported as errno on errfd (close-on-exec, so a successful exec reports nothing).
[[noreturn]] static void ExecChild(bool controllingTty, const char* dir, char* const* argv,
                                   char* const* envp, int in, int out, int err, int line,
                                   int errfd) {
    // The signal mask and ignored signals survive exec. Launch ignores SIGPIPE in the test, and
    // without this reset the program would start with it ignored too.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction byDefault = {};
    byDefault.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; sig++)
        sigaction(sig, &byDefault, nullptr);
    // Moved to 10 or above, since the dup2 calls below would overwrite it if it were one of 0 to
    // 3.
    errfd = fcntl(errfd, F_DUPFD_CLOEXEC, 10);
    int fds[4] = {in, out, err, line};
    // If out were descriptor 0, for instance, placing in on 0 would destroy it before it could be
    // copied to 1.
    for (int& fd : fds)
        if (fd >= 0) fd = fcntl(fd, F_DUPFD, 10); // out of the way of 0-3 first
    // A new session has no controlling terminal, and only the leader of such a session can take
    // one with TIOCSCTTY.
    bool ok = errfd >= 0 && setsid() >= 0;
    // The copies dup2 makes lack the close-on-exec flag, so they stay open in the program while
    // the originals close.
    for (int target = 0; ok && target < 4; target++)
        if (fds[target] >= 0) ok = dup2(fds[target], target) == target;
    // Taken through descriptor 2 because 0 and 1 may be the caller's line, while standard error is
    // the terminal in either case.
    if (ok && controllingTty) ok = ioctl(2, TIOCSCTTY, 0) == 0;
    int firstToClose = line >= 0 ? 4 : 3;
    // The descriptors are marked and not closed at once, because errfd must stay usable until exec
    // has succeeded.
    if (ok && close_range(unsigned(firstToClose), ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        for (int fd = firstToClose; fd < 1024; fd++)
            fcntl(fd, F_SETFD, FD_CLOEXEC); // older kernels
    if (ok) ok = chdir(dir) == 0;
    if (ok) execve(argv[0], argv, envp);
    // Each step after a failed one is skipped, so errno is still that of the failure; it is saved
    // before write can change it.
    int e = errno;
    if (errfd >= 0) (void)!write(errfd, &e, sizeof e);
    // Not exit, which would run the test's own exit handlers in this copy of it,
    // RemoveTempDirsAtExit among them.
    _exit(127);
}

// Ends any process p still holds, starts the new one and returns only when exec has succeeded or
// failed. False means that a test failure has already been recorded and that p owns nothing.
bool Launch(const LaunchOptions& options, DoorProcess& p) {
    KillAndReap(p);
    p = DoorProcess();
    p.Exited = false;
    signal(SIGPIPE, SIG_IGN); // a door that has gone must not take the test with it

    // Everything the child needs, made before the fork.
    std::vector<std::string> env = CleanEnvironment(options);
    // These pointers lead into the strings of env, and those in argv into program and args, so
    // none of them may be changed before the fork.
    std::vector<char*> envp;
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = options.Program;
    std::vector<std::string> args = options.Args;
    std::vector<char*> argv = {program.data()};
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string dir = options.WorkDir.empty() ? "." : options.WorkDir;

    int master = -1, slave = -1, inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1}, sv[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    bool ok = pipe2(errPipe, O_CLOEXEC) == 0;
    if (ok && options.SysopPty) {
        winsize ws{};
        ws.ws_row = uint16_t(options.SysopRows);
        ws.ws_col = ScreenColumns;
        char name[128] = {};
        ok = openpty(&master, &slave, name, nullptr, &ws) == 0;
        if (ok) {
            // If the program inherited the master, closing the test's copy would no longer hang up
            // the terminal.
            fcntl(master, F_SETFD, FD_CLOEXEC);
            fcntl(slave, F_SETFD, FD_CLOEXEC);
            p.PtyName = name;
        }
    } else if (ok) {
        // With the line on standard input and output only standard error is left for the sysop's
        // side, so no input pipe is made.
        ok = pipe2(outPipe, O_CLOEXEC) == 0 &&
             (options.LineIsStdio || pipe2(inPipe, O_CLOEXEC) == 0);
    }
    // sv[0] stays with the test as LineFd and sv[1] goes to the child, either as descriptor 3 or
    // as its standard input and output.
    if (ok && (options.LineSocket || options.LineIsStdio))
        ok = socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0;

    int childIn, childOut, childErr, childLine = -1;
    if (options.SysopPty) {
        childIn = childOut = childErr = slave;
    } else {
        childIn = inPipe[0];
        childOut = childErr = outPipe[1];
    }
    if (options.LineIsStdio) {
        // childErr is left alone, so what the program writes to standard error still arrives in
        // SysopBytes.
        childIn = childOut = sv[1];
    } else if (options.LineSocket) {
        childLine = sv[1];
    }

    pid_t pid = ok ? fork() : -1;
    if (pid == 0)
        ExecChild(options.SysopPty, dir.c_str(), argv.data(), envp.data(), childIn, childOut,
                  childErr, childLine, errPipe[1]);
    // The child's ends must not stay open here. A slave or pipe end held by the test would keep
    // Drain from seeing the end of the output, and errPipe[1] would keep the read below waiting
    // for ever.
    for (int fd : {slave, inPipe[0], outPipe[1], sv[1], errPipe[1]})
        if (fd >= 0) close(fd);
    int execError = 0;
    if (pid > 0) {
        ssize_t n;
        // A successful exec closes the pipe's last writing end and the read returns 0; a failed
        // step delivers its errno instead.
        while ((n = read(errPipe[0], &execError, sizeof execError)) < 0 && errno == EINTR) {
        }
        if (n <= 0) execError = 0;
    }
    if (errPipe[0] >= 0) close(errPipe[0]);

    if (options.SysopPty) {
        p.SysopFd = p.SysopInFd = master;
    } else {
        p.SysopFd = outPipe[0];
        p.SysopInFd = inPipe[1];
    }
    p.LineFd = sv[0];
    p.SysopPty = options.SysopPty;
    p.Sysop.DecodeUtf8 = options.SysopPty;
    p.Pid = pid;
    if (pid <= 0 || execError != 0) {
        if (pid > 0) {
            int status;
            // The child has reported its error and is about to leave through _exit, so this wait
            // is short and leaves no zombie behind.
            waitpid(pid, &status, 0);
        }
        p.Exited = true;
        p.Pid = -1;
        KillAndReap(p);
        ADD_FAILURE() << "cannot start " << options.Program << ": "
                      << std::strerror(execError ? execError : errno);
        return false;
    }
    // This changes only the test's ends. The program's ends are separate open files and stay
    // blocking, as it would find them in ordinary use.
    for (int fd : {p.SysopFd, p.SysopInFd, p.LineFd})
        if (fd >= 0) SetNonBlocking(fd);
    return true;
}

// ---- Reading ---------------------------------------------------------------------------------

// The caller's terminal program: our console driver, except that form feed clears the screen and
// homes the cursor, as terminals for bulletin boards do (the PC console draws it as a glyph).
static void CallerTerminalWrite(TextScreen& screen, std::string_view bytes) {
    // "ab\fcd" is written as "ab", then the sequence that clears and homes, then "cd". In the last
    // piece ff is npos, which substr takes as the whole rest.
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t ff = bytes.find('\f', at);
        ScreenWrite(screen, bytes.substr(at, ff == std::string_view::npos ? ff : ff - at));
        if (ff == std::string_view::npos) break;
        ScreenWrite(screen, "\x1b[2J\x1b[H");
        at = ff + 1;
    }
}

// Reads what is there; false when the descriptor has reached its end.
static bool Drain(int fd, std::string& bytes, TextScreen& screen, bool callerTerminal) {
    // Adds each piece to the byte record and to the screen together, so the two describe the same
    // output. An error other than an interruption or an empty descriptor counts as the end.
    char buf[8192];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            bytes.append(buf, size_t(n));
            if (callerTerminal)
                CallerTerminalWrite(screen, std::string_view(buf, size_t(n)));
            else
                ScreenWrite(screen, std::string_view(buf, size_t(n)));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false; // end of file, or EIO from a pty master whose slave has closed
    }
}

static bool SysopOpen(const DoorProcess& p) {
    return p.SysopFd >= 0 && !p.SysopEof;
}
static bool LineOpen(const DoorProcess& p) {
    return p.LineFd >= 0 && !p.LineEof;
}

// Waits up to timeoutMs for something to read and reads it all; false when nothing is left open.
static bool ReadSome(DoorProcess& p, int timeoutMs) {
    // Only open sides enter the array, so the indices are remembered: once the sysop's side has
    // ended, the line sits in slot 0. A timeout also returns true, which leaves callers to watch
    // their own deadline.
    pollfd fds[2];
    int n = 0, sysopIndex = -1, lineIndex = -1;
    if (SysopOpen(p)) {
        sysopIndex = n;
        fds[n++] = {p.SysopFd, POLLIN, 0};
    }
    if (LineOpen(p)) {
        lineIndex = n;
        fds[n++] = {p.LineFd, POLLIN, 0};
    }
    if (n == 0) return false;
    // poll takes a negative time as no limit at all, so it is turned into 0.
    int r = poll(fds, nfds_t(n), timeoutMs < 0 ? 0 : timeoutMs);
    if (r <= 0) return true;
    // Any event leads to a read, not just POLLIN. A hang-up without data has to reach Drain and
    // set the end flag, or poll would keep returning at once.
    if (sysopIndex >= 0 && fds[sysopIndex].revents)
        p.SysopEof = !Drain(p.SysopFd, p.SysopBytes, p.Sysop, false);
    if (lineIndex >= 0 && fds[lineIndex].revents)
        p.LineEof = !Drain(p.LineFd, p.CallerBytes, p.Caller, true);
    return true;
}

// Keeps reading for the whole time even when output comes early, and stops sooner only when both
// sides have ended. With a timeout of 0 it still reads once what is already there.
void Pump(DoorProcess& p, int timeoutMs) {
    long long deadline = NowMs() + timeoutMs;
    for (;;) {
        long long left = deadline - NowMs();
        if (!ReadSome(p, int(left > 0 ? left : 0)) || left <= 0) return;
    }
}

// The condition is tried before any reading, so output already taken in counts. It is not called
// again once it has returned true, so it may change state on success, as one that moves a mark
// past the text it found does.
bool WaitFor(DoorProcess& p, const std::function<bool()>& condition, int timeoutMs) {
    long long deadline = NowMs() + timeoutMs;
    for (;;) {
        if (condition()) return true;
        long long left = deadline - NowMs();
        if (left <= 0) return false;
        // With both sides ended no further output can come, so waiting out the rest of the time
        // would be pointless.
        if (!ReadSome(p, int(left))) return condition();
    }
}

bool WaitForSysopText(DoorProcess& p, std::string_view cp437Text, int timeoutMs) {
    return WaitFor(
        p, [&] { return ScreenContains(p.Sysop, cp437Text); }, timeoutMs);
}

bool WaitForCallerText(DoorProcess& p, std::string_view cp437Text, int timeoutMs) {
    return WaitFor(
        p, [&] { return ScreenContains(p.Caller, cp437Text); }, timeoutMs);
}

void VisitAndWriteOnWallOne(DoorProcess& p, bool callerOnLine, const std::string& text,
                            int timeoutMs) {
    auto waitFor = [&](std::string_view s) {
        return callerOnLine ? WaitForCallerText(p, s, timeoutMs)
                            : WaitForSysopText(p, s, timeoutMs);
    };
    auto send = [&](std::string_view keys) {
        callerOnLine ? SendCallerKeys(p, keys) : SendSysopKeys(p, keys);
    };
    auto dump = [&] { return ScreenDump(callerOnLine ? p.Caller : p.Sysop); };
    ASSERT_TRUE(waitFor("Would you like Instructions? (Y/N)")) << dump();
    send("n");
    ASSERT_TRUE(waitFor("-=Press any key to contuine=-")) << dump();
    send(" ");
    ASSERT_TRUE(waitFor("(Q)uit to the BBS")) << dump();
    ASSERT_TRUE(waitFor("Enter your choice:")) << dump();
    send("w");
    ASSERT_TRUE(waitFor("What wall would you like to write to?")) << dump();
    send("1");
    ASSERT_TRUE(waitFor("Pick a Color of Spray Paint:")) << dump();
    send("g");
    ASSERT_TRUE(waitFor("Line 1:")) << dump();
    send(text + "\r");
    ASSERT_TRUE(waitFor("Line 2:")) << dump();
    send("\r");
    ASSERT_TRUE(waitFor("Would you like to have a Handle(Y/N)?")) << dump();
    send("n\r");
    ASSERT_TRUE(waitFor("(S)ave (A)bort (R)edo")) << dump();
    // The menu comes back over what the caller's screen still shows (the review's own "Enter
    // your choice:" among it): on the line, wait for the menu to be sent once more.
    const int menus = Occurrences(p.CallerBytes, "uit to the BBS");
    send("s");
    if (callerOnLine) {
        ASSERT_TRUE(WaitFor(
            p, [&] { return Occurrences(p.CallerBytes, "uit to the BBS") > menus; }, timeoutMs))
            << dump();
    }
    ASSERT_TRUE(waitFor("(Q)uit to the BBS")) << dump();
    send("q");
    ASSERT_TRUE(waitFor("Returning to")) << dump();
}

// The search resumes one byte after each match, so overlapping matches count: "aa" occurs twice in
// "aaa".
int Occurrences(std::string_view hay, std::string_view needle) {
    int n = 0;
    for (std::size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + 1))
        ++n;
    return n;
}

// Counts in the bytes received, so text that has scrolled off or been overwritten still counts.
// Text with a cursor or colour sequence in its middle does not match.
bool WaitForCount(DoorProcess& p, std::string_view text, int count, int timeoutMs) {
    return WaitFor(
        p, [&] { return Occurrences(p.SysopBytes, text) >= count; }, timeoutMs);
}

// Searches everything since the launch, so an earlier occurrence satisfies it at once;
// WaitForCount tells a repeat from the first.
bool WaitForSysopBytes(DoorProcess& p, std::string_view bytes, int timeoutMs) {
    return WaitFor(
        p, [&] { return p.SysopBytes.find(bytes) != std::string::npos; }, timeoutMs);
}

bool WaitForCallerBytes(DoorProcess& p, std::string_view bytes, int timeoutMs) {
    return WaitFor(
        p, [&] { return p.CallerBytes.find(bytes) != std::string::npos; }, timeoutMs);
}

// ---- Keys and line ---------------------------------------------------------------------------

// Writes everything, reading both sides meanwhile so that a door busy writing cannot block us.
// Gives up after ten seconds, or when the other end has gone.
static void SendAll(DoorProcess& p, int fd, std::string_view bytes) {
    // The limit runs from the start of the call and is not renewed by progress, but it is checked
    // only when the program takes nothing.
    long long deadline = NowMs() + 10000;
    while (!bytes.empty() && fd >= 0) {
        ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // A pseudo-terminal or a pipe refuses send with ENOTSOCK and gets a plain write.
        if (n < 0 && errno == ENOTSOCK) n = write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return;
        if (NowMs() >= deadline) {
            ADD_FAILURE() << "the program took no more input for ten seconds";
            return;
        }
        pollfd out = {fd, POLLOUT, 0};
        // When there is no room, the program may itself be stuck writing. Reading its output for
        // up to 10 ms lets it get back to its input.
        if (poll(&out, 1, 0) <= 0) ReadSome(p, 10);
    }
}

void SendSysopKeys(DoorProcess& p, std::string_view bytes) {
    SendAll(p, p.SysopInFd, bytes);
}

void SendCallerKeys(DoorProcess& p, std::string_view bytes) {
    SendAll(p, p.LineFd, bytes);
}

// What the program has already sent is read first, because closing the descriptor would discard
// it.
void CloseLine(DoorProcess& p) {
    if (LineOpen(p)) p.LineEof = !Drain(p.LineFd, p.CallerBytes, p.Caller, true);
    CloseFd(p.LineFd);
    p.LineEof = true;
}

// ---- Exit ------------------------------------------------------------------------------------

static bool Reap(DoorProcess& p, int options) {
    // With WNOHANG waitpid returns 0 for a program still running, and the result is false; with
    // options 0 the call waits for the end.
    int status = 0;
    pid_t r;
    while ((r = waitpid(p.Pid, &status, options)) < 0 && errno == EINTR) {
    }
    if (r != p.Pid) return false;
    p.Exited = true;
    // An exit with 3 gives 3, and a death by SIGKILL, signal 9, gives 137, as a shell reports
    // them.
    p.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return true;
}

// Returns the exit code, 128 plus the signal number, or -1 when nothing was started or the time
// ran out and the program was killed. A later call returns the stored result at once.
int WaitForExit(DoorProcess& p, int timeoutMs) {
    if (p.Pid <= 0) return -1;
    if (p.Exited) return p.ExitCode;
    long long deadline = NowMs() + timeoutMs;
    bool timedOut = false;
    while (!Reap(p, WNOHANG)) {
        long long left = deadline - NowMs();
        if (left <= 0) {
            timedOut = true;
            kill(p.Pid, SIGKILL);
            Reap(p, 0);
            break;
        }
        // Short slices, because the exit itself does not wake poll while a descriptor stays quiet.
        int slice = int(left < 20 ? left : 20);
        if (!ReadSome(p, slice)) {
            // With nothing open ReadSome returns immediately, and without this sleep the loop
            // would spin.
            timespec ts = {0, slice * 1000000L};
            nanosleep(&ts, nullptr);
        }
    }
    // What the program wrote before it ended is still on its way.
    long long drainUntil = NowMs() + 2000;
    while ((SysopOpen(p) || LineOpen(p)) && NowMs() < drainUntil)
        ReadSome(p, 20);
    // Reap has stored 137 for our own SIGKILL; -1 keeps a timeout apart from a program killed by
    // someone else.
    if (timedOut) p.ExitCode = -1;
    return p.ExitCode;
}

// ---- Screens ---------------------------------------------------------------------------------

bool ScreenContains(const TextScreen& s, std::string_view cp437Text) {
    // The rows are joined without a separator, so text that wraps at the right edge is found: the
    // first part may end one row and the rest begin the next. RowOf looks at single rows and
    // misses such text.
    std::string all;
    for (int r = 1; r <= ScreenRows; r++)
        all += ScreenRowText(s, r);
    return all.find(cp437Text) != std::string::npos;
}

int RowOf(const TextScreen& s, std::string_view cp437Text) {
    for (int r = 1; r <= ScreenRows; r++)
        if (ScreenRowText(s, r).find(cp437Text) != std::string::npos) return r;
    return 0;
}

std::string ScreenDump(const TextScreen& s) {
    std::string out = "\n";
    for (int r = 1; r <= ScreenRows; r++) {
        std::string row = ScreenRowText(s, r);
        // On a blank row find_last_not_of gives npos, and adding 1 wraps it to 0, so the whole row
        // is erased.
        row.erase(row.find_last_not_of(' ') + 1);
        char label[8];
        std::snprintf(label, sizeof label, "%02d|", r);
        out += label;
        for (char c : row)
            AppendCodePage437Utf8(out, uint8_t(c));
        out += '\n';
    }
    out += "cursor at column " + std::to_string(s.CursorColumn) + ", row " +
           std::to_string(s.CursorRow) + "\n";
    return out;
}

// Opens the terminal by name, which works after the program has ended as long as the test holds
// the master. O_NOCTTY keeps it from becoming the test's own controlling terminal.
bool SysopTerminalSettings(const DoorProcess& p, termios& settings) {
    if (!p.SysopPty || p.PtyName.empty()) return false;
    int fd = open(p.PtyName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = tcgetattr(fd, &settings) == 0;
    close(fd);
    return ok;
}

// ---- Files -----------------------------------------------------------------------------------

std::string MakeTempDir() {
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(RemoveTempDirsAtExit); });
    // A writable array, because mkdtemp puts the final name in place of the X's.
    char name[] = "/tmp/skoriv-e2e-XXXXXX";
    if (!mkdtemp(name)) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return "";
    }
    TempDirs().push_back(name);
    return name;
}

// Also takes the directory off the list for the exit handler. A test that returns early leaves its
// directory listed, and it is then kept if the run has failed.
void RemoveTree(const std::string& dir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::erase(TempDirs(), dir);
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    if (!f) ADD_FAILURE() << "cannot write " << path;
}

// A missing file reads as an empty string, just like an empty one, so a test that must tell them
// apart has to look at the directory.
std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string CrLf(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines)
        s += l + "\r\n";
    return s;
}

std::string BuildPath(std::string_view program) {
    return std::string(SKORIV_BUILD_DIR) + "/" + std::string(program);
}

void WriteNodeFiles(const std::string& dir, const NodeOptions& o) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    const std::string lines[] = {
        "DEMO BBS",
        "Demo",
        "Sysop",
        o.Port,
        "38400 BAUD,N,8,1",
        "0",
        o.FirstName,
        o.LastName,
        "Springfield, Il",
        std::to_string(o.Graphics),
        "100",
        std::to_string(o.Minutes),
    };
    std::string dorinfo;
    for (const std::string& l : lines)
        dorinfo += l + "\r\n";
    WriteFile(dir + "/DORINFO1.DEF", dorinfo);
    if (o.WriteConfig)
        WriteFile(dir + "/skoriv.cfg",
                  "Demo Sysop\r\nDemo BBS\r\n" + o.PasswordWanted + "\r\n" + o.Password + "\r\n");
    if (o.WriteExitInfo) {
        // A block of zero bytes with the name at a fixed place: its length in byte 241, its text
        // from 242. "Demo" and "Caller" give a length of 11 and then "Demo Caller".
        std::string exitInfo(2363, '\0');
        std::string name = o.FirstName + " " + o.LastName;
        // The length has a single byte, so a longer name is cut to what it can express.
        if (name.size() > 255) name.resize(255);
        exitInfo[241] = char(name.size());
        exitInfo.replace(242, name.size(), name);
        WriteFile(dir + "/EXITINFO.BBS", exitInfo);
    }
}
