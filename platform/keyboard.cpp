// The sysop's keyboard as the BIOS gives it. Keys come from a script (tests, and the default until
// KeyboardStart) or from standard input when it is not the caller's line: a terminal in raw mode,
// or a pipe or file feeding a local call. Bytes read there go through the key decoder into one
// bounded queue of PC key bytes; an extended key is 0 then its scan code and is queued or
// dropped whole. Reads never block: LocalKeyPressed looks with no time-out, LocalReadKey sleeps
// until a byte, a settle time or a signal. At the end of a pipe standard input is no longer
// offered to the idle wait, so nothing spins. Standard input has a readiness watch
// (platform/readiness.h) where the host gives one: the key checks look at it only after the
// watch said bytes came, so a check costs no system call; without one they look every time.
// Reading standard input itself is the host's (platform/keyinput.h), so this file is the same
// for every host.
//
// Ctrl-Break (Ctrl-C decoded, SIGINT through KeyboardRaiseCtrlBreak, or the script) is the
// console's: the next key check or read writes "^C" and a line end to the local stream and halts
// with 255.
#include "platform/keyboard.h"
#include "platform/clock.h"

#include <algorithm>
#include <csignal>

#include "platform/console.h"
#include "platform/halt.h"
#include "platform/keyinput.h"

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
    bool Reading = false;      // standard input is read (KeyboardStart); false at its end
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
volatile std::sig_atomic_t SignalBreak = 0; // from the SIGINT handler (KeyboardRaiseCtrlBreak)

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
    if (Keyboard.Reading && now - Keyboard.LastByteMs < KeySettleMilliseconds) return;
    std::string keys;
    KeyDecoderSettle(Keyboard.Decoder, keys);
    QueueDecoded(keys);
}

// Reads what standard input holds right now, or waits up to timeoutMs (-1: no limit) for it.
// False when the wait was interrupted by a signal.
bool ReadInput(int timeoutMs) {
    if (!Keyboard.Reading) return true;
    std::string keys;
    bool ctrlBreak = false;
    switch (KeyInputRead(timeoutMs, Keyboard.Decoder, keys, ctrlBreak)) {
    case KeyInputResult::Interrupted:
        return false;
    case KeyInputResult::Nothing:
        return true;
    case KeyInputResult::Ended: // the end of a pipe, or a terminal gone: keys stop here
        KeyInputStop();
        Keyboard.Reading = false;
        return true;
    case KeyInputResult::Read:
        break;
    }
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
        if (KeyInputWatched() && !KeyDecoderBusy(Keyboard.Decoder) && !KeyInputMayHaveBytes())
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
    if (KeyInputWatched() && !KeyDecoderBusy(Keyboard.Decoder) && !KeyInputMayHaveBytes())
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
        if (!Keyboard.Reading && !KeyDecoderBusy(Keyboard.Decoder)) {
            if (Keyboard.Source == KeySource::Script) return 0; // an empty script answers 0
            if (Keyboard.Source == KeySource::Pipe && Keyboard.AnswerAtEnd) return 0;
            // Nothing will ever come; sleep without spinning until a signal wants the door.
            PresentScreen();
            KeyInputSleepForSignal();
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
    KeyInputStop();
    Keyboard = KeyboardState();
    if (stdinIsLine) {
        Keyboard.Source = KeySource::None;
        return;
    }
    const KeyInputKind input = KeyInputStart();
    Keyboard.Source = input == KeyInputKind::Terminal ? KeySource::Terminal : KeySource::Pipe;
    Keyboard.Reading = input != KeyInputKind::Closed; // a closed one is no keyboard at all
}

int KeyboardWaitFd() {
    return KeyInputWaitFd(Keyboard.Reading);
}

bool KeyboardHasBufferedKeys() {
    return QueuedBytes() > 0 || Keyboard.CtrlBreak || SignalBreak;
}

unsigned KeyboardWakeMilliseconds() {
    if (!KeyDecoderBusy(Keyboard.Decoder)) return ~0u;
    if (!Keyboard.Reading) return 0;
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
    return Keyboard.Source == KeySource::Pipe && !Keyboard.Reading && QueuedBytes() == 0 &&
           !KeyDecoderBusy(Keyboard.Decoder);
}

void KeyboardUseScript() {
    KeyInputStop();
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
