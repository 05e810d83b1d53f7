// Standard input as the sysop's keyboard on a POSIX host: a terminal put into raw mode by the
// terminal module, or a pipe or file; its bytes read with poll and read, never blocking longer
// than asked, and fed to the key decoder. A readiness watch (platform/readiness.h) answers the
// looks where the host gives one.
#include "platform/keyinput.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/halt.h"
#include "platform/readiness.h"
#include "platform/terminal.h"

namespace {

struct KeyInputState {
    int Watch = -1; // standard input's readiness watch (KeyInputStart), -1 when polled every look
};
KeyInputState KeyInput;

} // namespace

KeyInputKind KeyInputStart() {
    KeyInputStop();
    const bool terminal = TerminalEnterRaw(0);
    if (!terminal && !isatty(0)) {
        pollfd p = {0, POLLIN, 0};
        if (poll(&p, 1, 0) == 1 && (p.revents & POLLNVAL)) return KeyInputKind::Closed;
    }
    KeyInput.Watch = ReadinessWatch(0);
    return terminal ? KeyInputKind::Terminal : KeyInputKind::Pipe;
}

void KeyInputStop() {
    ReadinessUnwatch(KeyInput.Watch);
    KeyInput.Watch = -1;
}

// A watch that stopped working is given up, and standard input polled on every look again.
bool KeyInputMayHaveBytes() {
    if (KeyInput.Watch < 0) return true;
    if (!ReadinessMaybeReadable(KeyInput.Watch)) return false;
    if (!ReadinessWatching(KeyInput.Watch)) KeyInputStop();
    return true;
}

bool KeyInputWatched() {
    return KeyInput.Watch >= 0;
}

// A look (no wait) that the watch says would find nothing makes no system call.
KeyInputResult KeyInputRead(int timeoutMs, KeyDecoder& decoder, std::string& pcKeys,
                            bool& ctrlBreak) {
    if (timeoutMs == 0 && !KeyInputMayHaveBytes()) return KeyInputResult::Nothing;
    pollfd p = {0, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    if (r < 0) return errno == EINTR ? KeyInputResult::Interrupted : KeyInputResult::Nothing;
    if (r == 0) {
        ReadinessDrained(KeyInput.Watch);
        return KeyInputResult::Nothing;
    }
    char buf[4096];
    ssize_t n = read(0, buf, sizeof buf);
    if (n < 0 && errno == EINTR) return KeyInputResult::Interrupted;
    if (n < 0 && errno == EAGAIN) {
        ReadinessDrained(KeyInput.Watch);
        return KeyInputResult::Nothing;
    }
    if (n <= 0) return KeyInputResult::Ended;
    if (size_t(n) < sizeof buf) ReadinessDrained(KeyInput.Watch); // took all there was
    for (ssize_t i = 0; i < n; i++)
        KeyDecoderFeed(decoder, uint8_t(buf[i]), pcKeys, &ctrlBreak);
    return KeyInputResult::Read;
}

int KeyInputWaitFd(bool reading) {
    return reading ? 0 : -1;
}

// The signals stay blocked from the look at the flag until the sleep, so one that comes in
// between is not slept through.
void KeyInputSleepForSignal() {
    sigset_t ends, before;
    sigemptyset(&ends);
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&ends, number);
    sigprocmask(SIG_BLOCK, &ends, &before);
    if (PendingSignal == 0) ppoll(nullptr, 0, nullptr, &before);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}
