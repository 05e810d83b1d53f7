// The sysop's keyboard as the BIOS gives it. Keys come from a script (tests, and the default until
// KeyboardStart) or from standard input when it is not the caller's line: a terminal in raw mode,
// or a pipe or file feeding a local call. Bytes read there go through the key decoder into one
// bounded queue of PC key bytes; an extended key is 0 then its scan code and is queued or
// dropped whole. Reads never block: LocalKeyPressed polls with no time-out, LocalReadKey sleeps in
// poll until a byte, a settle time or a signal. At the end of a pipe the descriptor is no longer
// offered to the idle wait, so nothing spins. Standard input has a readiness watch
// (platform/readiness.h) where the host gives one: the key checks poll it only after the watch
// said bytes came, so a check costs no system call; without one they poll it as they always did.
//
// Ctrl-Break (Ctrl-C decoded, SIGINT through KeyboardRaiseCtrlBreak, or the script) is the
// console's: the next key check or read writes "^C" and a line end to the local stream and halts
// with 255.
#include "platform/keyboard.h"
#include "platform/clock.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/console.h"
#include "platform/halt.h"
#include "platform/readiness.h"
#include "platform/terminal.h"

namespace {

constexpr unsigned OutputChecksPerClockLook = 64;
// What KeyChecksWithoutLook answers while a watch says nothing came: more than a run of output
// ever is, and far from overflowing the check count that SkipKeyChecks adds to.
constexpr unsigned RunChecksWithoutLook = 65536;

enum class KeySource {
    Script,   // only scripted keys (KeyboardUseScript, the default)
    Terminal, // standard input is a terminal in raw mode
    Pipe,     // standard input is a pipe or file
    None,     // standard input is the caller's line: no local keys besides the script
};

struct KeyboardState {
    KeySource Source = KeySource::Script; // KeyboardStart, KeyboardUseScript
    int Fd = -1;               // standard input while it is read (KeyboardStart); -1 at its end
    int Watch = -1;            // its readiness watch (KeyboardStart), -1 when polled every look
    KeyDecoder Decoder;        // ReadInput, SettleIfDue
    long long LastByteMs = 0;  // when the decoder last got a byte (ReadInput)
    long long LastLookMs = -1; // when LocalKeyPressed last looked at standard input
    unsigned OutputChecks = 0; // LocalKeyPressedDuringOutput calls since it read the clock
    std::string Keys;          // waiting PC key bytes from Head on (ReadInput, KeyboardScript)
    size_t Head = 0;           // LocalReadKey
    bool CtrlBreak = false;    // a break from the decoder or the script, cleared by CheckBreak
    bool AnswerAtEnd = false;  // LocalReadKey answers 0 at the end of a pipe (KeyboardAnswerAtEnd)
};
KeyboardState Keyboard;
volatile sig_atomic_t SignalBreak = 0; // from the SIGINT handler (KeyboardRaiseCtrlBreak)

size_t QueuedBytes() {
    return Keyboard.Keys.size() - Keyboard.Head;
}

// Queues decoded keys, an extended key (0, scan code) as one; beyond the limit keys are dropped.
void QueueDecoded(const std::string& keys) {
    for (size_t i = 0; i < keys.size();) {
        size_t n = keys[i] == '\0' && i + 1 < keys.size() ? 2 : 1;
        if (QueuedBytes() + n <= KeyQueueLimit) Keyboard.Keys.append(keys, i, n);
        i += n;
    }
}

void SettleIfDue(long long now) {
    if (!KeyDecoderBusy(Keyboard.Decoder)) return;
    if (Keyboard.Fd >= 0 && now - Keyboard.LastByteMs < KeySettleMilliseconds) return;
    std::string keys;
    KeyDecoderSettle(Keyboard.Decoder, keys);
    QueueDecoded(keys);
}

void StopWatch() {
    ReadinessUnwatch(Keyboard.Watch);
    Keyboard.Watch = -1;
}

// Whether standard input may hold bytes not yet read: its watch's answer, or true without one.
// A watch that stopped working is given up, and standard input polled on every look again.
bool InputMayHaveBytes() {
    if (Keyboard.Watch < 0) return true;
    if (!ReadinessMaybeReadable(Keyboard.Watch)) return false;
    if (!ReadinessWatching(Keyboard.Watch)) StopWatch();
    return true;
}

// Reads what standard input holds right now, or waits up to timeoutMs (-1: no limit) for it.
// False when the wait was interrupted by a signal. A look (no wait) that the watch says would
// find nothing makes no system call.
bool ReadInput(int timeoutMs) {
    if (Keyboard.Fd < 0) return true;
    if (timeoutMs == 0 && !InputMayHaveBytes()) return true;
    pollfd p = {Keyboard.Fd, POLLIN, 0};
    int r = poll(&p, 1, timeoutMs);
    if (r < 0) return errno != EINTR;
    if (r == 0) {
        ReadinessDrained(Keyboard.Watch);
        return true;
    }
    char buf[4096];
    ssize_t n = read(Keyboard.Fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) return false;
    if (n < 0 && errno == EAGAIN) {
        ReadinessDrained(Keyboard.Watch);
        return true;
    }
    if (n <= 0) { // the end of a pipe, or a terminal gone: keys stop here
        StopWatch();
        Keyboard.Fd = -1;
        return true;
    }
    if (size_t(n) < sizeof buf) ReadinessDrained(Keyboard.Watch); // took all there was
    std::string keys;
    bool ctrlBreak = false;
    for (ssize_t i = 0; i < n; i++)
        KeyDecoderFeed(Keyboard.Decoder, uint8_t(buf[i]), keys, &ctrlBreak);
    QueueDecoded(keys);
    if (ctrlBreak) Keyboard.CtrlBreak = true;
    Keyboard.LastByteMs = MonotonicMilliseconds();
    return true;
}

void CheckBreak() {
    if (!Keyboard.CtrlBreak && !SignalBreak) return;
    Keyboard.CtrlBreak = false;
    SignalBreak = 0;
    LocalStreamWrite("^C\r\n");
    Halt(255);
}

void Compact() {
    if (Keyboard.Head == Keyboard.Keys.size()) {
        Keyboard.Keys.clear();
        Keyboard.Head = 0;
    } else if (Keyboard.Head > 4096 && Keyboard.Head * 2 > Keyboard.Keys.size()) {
        Keyboard.Keys.erase(0, Keyboard.Head);
        Keyboard.Head = 0;
    }
}

} // namespace

bool LocalKeyPressed() {
    CheckBreak();
    if (QueuedBytes() == 0) {
        ReadInput(0);
        SettleIfDue(MonotonicMilliseconds());
        CheckBreak();
    }
    return QueuedBytes() > 0;
}

bool LocalKeyPressedDuringOutput() {
    CheckBreak();
    if (QueuedBytes() == 0) {
        // Even the clock is read only every so many checks: a character costs nanoseconds.
        if (++Keyboard.OutputChecks < OutputChecksPerClockLook) return false;
        Keyboard.OutputChecks = 0;
        // Nothing came on a watched standard input and no sequence waits to settle: the look
        // needs neither the clock nor a poll.
        if (Keyboard.Watch >= 0 && !KeyDecoderBusy(Keyboard.Decoder) && !InputMayHaveBytes())
            return false;
        const long long now = MonotonicMilliseconds();
        if (now == Keyboard.LastLookMs) return false;
        Keyboard.LastLookMs = now;
        ReadInput(0);
        SettleIfDue(now);
        CheckBreak();
    }
    return QueuedBytes() > 0;
}

unsigned KeyChecksWithoutLook() {
    if (QueuedBytes() != 0 || Keyboard.CtrlBreak || SignalBreak) return 0;
    // Nothing came on a watched standard input and no sequence waits to settle: the looks that
    // fall due in a run would find nothing either, so a run needs no cut for them.
    if (Keyboard.Watch >= 0 && !KeyDecoderBusy(Keyboard.Decoder) && !InputMayHaveBytes())
        return RunChecksWithoutLook;
    return OutputChecksPerClockLook - 1 - Keyboard.OutputChecks;
}

// Skipped past the look that was due (a run while a watch said nothing came): the next check
// looks.
void SkipKeyChecks(unsigned count) {
    Keyboard.OutputChecks = std::min(Keyboard.OutputChecks + count, OutputChecksPerClockLook - 1);
}

uint8_t LocalReadKey() {
    CheckBreak();
    while (QueuedBytes() == 0) {
        if (Keyboard.Fd < 0 && !KeyDecoderBusy(Keyboard.Decoder)) {
            if (Keyboard.Source == KeySource::Script) return 0; // an empty script answers 0
            if (Keyboard.Source == KeySource::Pipe && Keyboard.AnswerAtEnd) return 0;
            // Nothing will ever come; sleep without spinning until a signal wants the door. The
            // signals stay blocked from the look at the flag until the sleep, so one that comes
            // in between is not slept through.
            PresentScreen();
            sigset_t ends, before;
            sigemptyset(&ends);
            for (int number : {SIGINT, SIGTERM, SIGHUP})
                sigaddset(&ends, number);
            sigprocmask(SIG_BLOCK, &ends, &before);
            if (PendingSignal == 0) ppoll(nullptr, 0, nullptr, &before);
            sigprocmask(SIG_SETMASK, &before, nullptr);
            CheckBreak();
            if (PendingSignal != 0) return 0;
            continue;
        }
        PresentScreen();
        int timeout = -1;
        if (KeyDecoderBusy(Keyboard.Decoder)) {
            long long left = Keyboard.LastByteMs + KeySettleMilliseconds - MonotonicMilliseconds();
            timeout = left > 0 ? int(left) : 0;
        }
        bool interrupted = !ReadInput(timeout);
        SettleIfDue(MonotonicMilliseconds());
        CheckBreak();
        if (interrupted && PendingSignal != 0 && QueuedBytes() == 0) return 0;
    }
    uint8_t key = uint8_t(Keyboard.Keys[Keyboard.Head++]);
    Compact();
    return key;
}

void KeyboardStart(bool stdinIsLine) {
    StopWatch();
    Keyboard = KeyboardState();
    if (stdinIsLine) {
        Keyboard.Source = KeySource::None;
        return;
    }
    Keyboard.Fd = 0;
    Keyboard.Source = TerminalEnterRaw(0) ? KeySource::Terminal : KeySource::Pipe;
    if (Keyboard.Source == KeySource::Pipe && !isatty(0)) {
        pollfd p = {0, POLLIN, 0}; // a closed standard input is no keyboard at all
        if (poll(&p, 1, 0) == 1 && (p.revents & POLLNVAL)) Keyboard.Fd = -1;
    }
    if (Keyboard.Fd >= 0) Keyboard.Watch = ReadinessWatch(Keyboard.Fd);
}

int KeyboardWaitFd() {
    return Keyboard.Fd;
}

bool KeyboardHasBufferedKeys() {
    return QueuedBytes() > 0 || Keyboard.CtrlBreak || SignalBreak;
}

unsigned KeyboardWakeMilliseconds() {
    if (!KeyDecoderBusy(Keyboard.Decoder)) return ~0u;
    if (Keyboard.Fd < 0) return 0;
    long long left = Keyboard.LastByteMs + KeySettleMilliseconds - MonotonicMilliseconds();
    return left > 0 ? unsigned(left) : 0;
}

void KeyboardAnswerAtEnd() {
    Keyboard.AnswerAtEnd = true;
}

bool KeyboardFromPipe() {
    return Keyboard.Source == KeySource::Pipe;
}

bool KeyboardInputEnded() {
    return Keyboard.Source == KeySource::Pipe && Keyboard.Fd < 0 && QueuedBytes() == 0 &&
           !KeyDecoderBusy(Keyboard.Decoder);
}

void KeyboardUseScript() {
    StopWatch();
    Keyboard = KeyboardState();
    SignalBreak = 0;
}

void KeyboardScript(std::string_view pcKeys) {
    Keyboard.Keys.append(pcKeys);
}

void KeyboardScriptExtended(uint8_t scanCode) {
    Keyboard.Keys += '\0';
    Keyboard.Keys += char(scanCode);
}

void KeyboardScriptCtrlBreak() {
    Keyboard.CtrlBreak = true;
}

bool KeyboardScriptEmpty() {
    return QueuedBytes() == 0;
}

void KeyboardRaiseCtrlBreak() {
    SignalBreak = 1;
}
