// Standard input as the sysop's keyboard on Windows. A console's key records become PC keys
// (platform/win/consolekeys.h) and the idle wait sleeps on the console input itself. A pipe is
// read by a thread of its own, one piece at a time, the next read only once the keyboard took the
// last piece (as a pipe's unread bytes wait in the pipe elsewhere), and its bytes go through the
// key decoder; a file is read as it is. Both tell the idle wait through the keyboard's event:
// set while bytes (or the end) wait to be taken, and set by an end signal (KeyInputWake), so a
// wait wakes for either without polling.
#include "platform/keyinput.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "platform/halt.h"
#include "platform/terminal.h"
#include "platform/win/consolekeys.h"
#include "platform/win/ctrlevents.h"
#include "platform/win/waitable.h"

namespace {

enum class InputKind { None, Console, Pipe, File };

// The thread that reads a pipe on standard input, and what it read.
struct PipeReader {
    CRITICAL_SECTION Lock;   // guards the fields below (made with the event)
    HANDLE Source = nullptr; // the pipe being read; another means its thread is to stop
    HANDLE Room = nullptr;   // set when the keyboard took the last piece (auto-reset)
    std::string Bytes;       // read and not yet taken
    bool Ended = false;      // the pipe's end was read
};

struct KeyInputState {
    InputKind Kind = InputKind::None; // KeyInputStart, KeyInputStop
    HANDLE Input = nullptr;           // standard input (KeyInputStart)
    HANDLE Wake = nullptr;            // manual-reset event, made once (WakeEvent)
    PipeReader Reader;                // a pipe's thread (StartReader)
};
KeyInputState KeyInput;

HANDLE WakeEvent() {
    if (KeyInput.Wake == nullptr) {
        InitializeCriticalSection(&KeyInput.Reader.Lock);
        KeyInput.Reader.Room = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        KeyInput.Wake = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    return KeyInput.Wake;
}

DWORD WINAPI ReadPipe(void* parameter) {
    const HANDLE source = HANDLE(parameter);
    PipeReader& r = KeyInput.Reader;
    for (;;) {
        char buf[4096];
        DWORD n = 0;
        const BOOL ok = ReadFile(source, buf, sizeof buf, &n, nullptr);
        EnterCriticalSection(&r.Lock);
        const bool current = r.Source == source;
        if (current) {
            if (ok && n > 0)
                r.Bytes.append(buf, n);
            else
                r.Ended = true;
            SetEvent(KeyInput.Wake);
        }
        const bool done = !current || r.Ended;
        LeaveCriticalSection(&r.Lock);
        if (done) return 0;
        WaitForSingleObject(r.Room, INFINITE);
    }
}

// A thread for the pipe, unless one reads it already.
bool StartReader(HANDLE pipe) {
    PipeReader& r = KeyInput.Reader;
    EnterCriticalSection(&r.Lock);
    // A reader that reached its pipe's end has gone: a pipe of the same handle value is another.
    const bool running = r.Source == pipe && !r.Ended;
    if (!running) {
        r.Source = pipe;
        r.Bytes.clear();
        r.Ended = false;
    }
    LeaveCriticalSection(&r.Lock);
    if (running) return true;
    SetEvent(r.Room); // a thread of an earlier pipe wakes and sees it is not wanted
    const HANDLE thread = CreateThread(nullptr, 0, ReadPipe, pipe, 0, nullptr);
    if (thread == nullptr) return false;
    CloseHandle(thread);
    return true;
}

// What the pipe's thread read, taken; ended when its end came and nothing is left.
std::string TakePiped(bool& ended) {
    PipeReader& r = KeyInput.Reader;
    EnterCriticalSection(&r.Lock);
    std::string bytes;
    bytes.swap(r.Bytes);
    ended = r.Ended && bytes.empty();
    // Set again by the thread's next piece, or by a signal. A thread that has reached the end
    // sets it no more: while bytes before the end are taken, it stays set for the end to be seen.
    if (!r.Ended || bytes.empty()) ResetEvent(KeyInput.Wake);
    LeaveCriticalSection(&r.Lock);
    if (!bytes.empty()) SetEvent(r.Room);
    return bytes;
}

void Decode(const char* bytes, std::size_t size, KeyDecoder& decoder, std::string& pcKeys,
            bool& ctrlBreak) {
    for (std::size_t i = 0; i < size; i++)
        KeyDecoderFeed(decoder, uint8_t(bytes[i]), pcKeys, &ctrlBreak);
}

KeyInputResult ReadConsoleKeys(int timeoutMs, std::string& pcKeys, bool& ctrlBreak) {
    if (timeoutMs != 0)
        WaitForSingleObject(KeyInput.Input, timeoutMs < 0 ? INFINITE : DWORD(timeoutMs));
    bool read = false;
    for (;;) {
        DWORD waiting = 0;
        if (!GetNumberOfConsoleInputEvents(KeyInput.Input, &waiting)) return KeyInputResult::Ended;
        if (waiting == 0) break;
        INPUT_RECORD records[64];
        DWORD n = 0;
        if (!ReadConsoleInputW(KeyInput.Input, records, std::min<DWORD>(waiting, 64), &n))
            return KeyInputResult::Ended;
        for (DWORD i = 0; i < n; i++)
            ConsoleKeyToPc(records[i], pcKeys, &ctrlBreak);
        read = true;
    }
    if (read) return KeyInputResult::Read;
    return timeoutMs != 0 && PendingSignal != 0 ? KeyInputResult::Interrupted
                                                : KeyInputResult::Nothing;
}

KeyInputResult ReadPipeBytes(int timeoutMs, KeyDecoder& decoder, std::string& pcKeys,
                             bool& ctrlBreak) {
    if (timeoutMs != 0)
        WaitForSingleObject(KeyInput.Wake, timeoutMs < 0 ? INFINITE : DWORD(timeoutMs));
    bool ended = false;
    const std::string bytes = TakePiped(ended);
    if (!bytes.empty()) {
        Decode(bytes.data(), bytes.size(), decoder, pcKeys, ctrlBreak);
        return KeyInputResult::Read;
    }
    if (ended) return KeyInputResult::Ended;
    return timeoutMs != 0 && PendingSignal != 0 ? KeyInputResult::Interrupted
                                                : KeyInputResult::Nothing;
}

KeyInputResult ReadFileBytes(KeyDecoder& decoder, std::string& pcKeys, bool& ctrlBreak) {
    char buf[4096];
    DWORD n = 0;
    if (!ReadFile(KeyInput.Input, buf, sizeof buf, &n, nullptr) || n == 0) {
        ResetEvent(KeyInput.Wake);
        return KeyInputResult::Ended;
    }
    Decode(buf, n, decoder, pcKeys, ctrlBreak);
    return KeyInputResult::Read;
}

} // namespace

KeyInputKind KeyInputStart() {
    KeyInputStop();
    const HANDLE wake = WakeEvent();
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return KeyInputKind::Closed;
    KeyInput.Input = input;
    DWORD mode = 0;
    if (GetConsoleMode(input, &mode)) { // a console is read by its records, even one not raw
        TerminalEnterRaw(0);
        KeyInput.Kind = InputKind::Console;
        return KeyInputKind::Terminal;
    }
    const DWORD type = GetFileType(input);
    if (type == FILE_TYPE_PIPE) {
        if (!StartReader(input)) return KeyInputKind::Closed;
        KeyInput.Kind = InputKind::Pipe;
    } else if (type == FILE_TYPE_DISK || type == FILE_TYPE_CHAR) {
        KeyInput.Kind = InputKind::File;
        SetEvent(wake); // a file is always ready, up to its end
    } else {
        return KeyInputKind::Closed;
    }
    return KeyInputKind::Pipe;
}

// Nothing is read any more, so nothing waits to be taken; a wake for a signal is over too.
void KeyInputStop() {
    KeyInput.Kind = InputKind::None;
    if (KeyInput.Wake != nullptr) ResetEvent(KeyInput.Wake);
}

bool KeyInputMayHaveBytes() {
    return true;
}

bool KeyInputWatched() {
    return false;
}

KeyInputResult KeyInputRead(int timeoutMs, KeyDecoder& decoder, std::string& pcKeys,
                            bool& ctrlBreak) {
    switch (KeyInput.Kind) {
    case InputKind::Console:
        return ReadConsoleKeys(timeoutMs, pcKeys, ctrlBreak);
    case InputKind::Pipe:
        return ReadPipeBytes(timeoutMs, decoder, pcKeys, ctrlBreak);
    case InputKind::File:
        return ReadFileBytes(decoder, pcKeys, ctrlBreak);
    case InputKind::None:
        break;
    }
    return KeyInputResult::Ended;
}

int KeyInputWaitFd(bool reading) {
    if (reading && KeyInput.Kind == InputKind::Console) return WaitableFromHandle(KeyInput.Input);
    return WaitableFromHandle(WakeEvent());
}

// The flag is looked at after each wake: a wake left from before does not end the sleep.
void KeyInputSleepForSignal() {
    const HANDLE wake = WakeEvent();
    while (PendingSignal == 0) {
        WaitForSingleObject(wake, INFINITE);
        if (PendingSignal == 0) ResetEvent(wake);
    }
}

void KeyInputWake() {
    if (KeyInput.Wake != nullptr) SetEvent(KeyInput.Wake);
    if (KeyInput.Kind == InputKind::Console) {
        // A key going up, which is no key: the console input becomes ready.
        INPUT_RECORD record{};
        record.EventType = KEY_EVENT;
        record.Event.KeyEvent.wRepeatCount = 1;
        DWORD written = 0;
        WriteConsoleInputW(KeyInput.Input, &record, 1, &written);
    }
}
