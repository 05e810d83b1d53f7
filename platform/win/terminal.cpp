// The sysop's console on Windows: the console's modes set once and restored once, on every way
// out (TerminalRestore from ConsoleStop, an exit handler, a crash's unhandled exception). The
// screen's console gets virtual-terminal processing and UTF-8 output, so the drawing is the same
// ANSI a terminal gets; the keyboard's console input gets raw mode: no line editing, no echo,
// Ctrl-C a key (it becomes Ctrl-Break), no mouse. The modes outlive the process in the console
// it shares with the shell, so the restore writes the leave sequence first, while the console
// still reads it.
//
// Standard output that is a pipe or a file is written as it is; for the write a pipe is put into
// the mode that never blocks where the system lets it (and back, since the board may share the
// pipe), and room is waited for a bounded time.
#include "platform/terminal.h"
#include "platform/clock.h"
#include "platform/win/wide.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct SavedMode {
    bool Used = false;       // the console is in raw mode (TerminalEnterRaw)
    bool Drawn = false;      // it has been the screen's console: what goes there is UTF-8 text
    HANDLE Handle = nullptr; // its handle
    DWORD Mode = 0;          // its mode before
    UINT CodePage = 0;       // the output code page before (the screen's console)
    char Leave[64] = {};     // written before restoring (TerminalSetLeaveSequence)
    volatile LONG LeaveLength = 0;
};

struct TerminalState {
    SavedMode Input, Output;        // standard input's console, standard output's
    volatile LONG Raw = 0;          // some console is in raw mode; cleared by the restore
    bool HandlersInstalled = false; // exit handler and exception filter (first TerminalEnterRaw)
    bool WatchingSize = false;      // TerminalWatchResize
    SHORT Rows = 0, Columns = 0;    // the window's size when last looked at (TerminalResized)
};
TerminalState Term;
LPTOP_LEVEL_EXCEPTION_FILTER PreviousFilter = nullptr;

constexpr std::size_t PipePiece = 4096; // a pipe is written in pieces of this many bytes at most

HANDLE StandardHandle(int fd) {
    switch (fd) {
    case 0:
        return GetStdHandle(STD_INPUT_HANDLE);
    case 1:
        return GetStdHandle(STD_OUTPUT_HANDLE);
    case 2:
        return GetStdHandle(STD_ERROR_HANDLE);
    default:
        return INVALID_HANDLE_VALUE;
    }
}

bool WindowSize(HANDLE h, SHORT& rows, SHORT& columns) {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(h, &info)) return false;
    rows = SHORT(info.srWindow.Bottom - info.srWindow.Top + 1);
    columns = SHORT(info.srWindow.Right - info.srWindow.Left + 1);
    return true;
}

// A console that is written our UTF-8 text (the screen's, and standard error's lines): written
// as UTF-16, so the text reads the same whatever code page the console has (it gets its own back
// at the restore, before the last screen is written out as text).
bool TakesUtf8Text(HANDLE h, int fd) {
    DWORD mode = 0;
    if (!GetConsoleMode(h, &mode)) return false;
    return fd == 2 || (Term.Output.Drawn && h == Term.Output.Handle);
}

bool WriteConsoleText(HANDLE h, std::string_view text) {
    const std::wstring wide = WideFromUtf8(text);
    for (std::size_t at = 0; at < wide.size();) {
        DWORD n = 0;
        const DWORD piece = DWORD(std::min<std::size_t>(wide.size() - at, 1u << 15));
        if (!WriteConsoleW(h, wide.data() + at, piece, &n, nullptr) || n == 0) return false;
        at += n;
    }
    return true;
}

// Writes everything to a console or a file; false when a write fails.
bool WriteAll(HANDLE h, const char* bytes, std::size_t size) {
    while (size > 0) {
        DWORD n = 0;
        if (!WriteFile(h, bytes, DWORD(std::min<std::size_t>(size, 1u << 20)), &n, nullptr) ||
            n == 0)
            return false;
        bytes += n;
        size -= n;
    }
    return true;
}

void RestoreAll() {
    if (InterlockedExchange(&Term.Raw, 0) == 0) return;
    if (Term.Output.Used) {
        const LONG length = Term.Output.LeaveLength;
        WriteAll(Term.Output.Handle, Term.Output.Leave, std::size_t(length));
        SetConsoleMode(Term.Output.Handle, Term.Output.Mode);
        if (Term.Output.CodePage != 0) SetConsoleOutputCP(Term.Output.CodePage);
        Term.Output.Used = false;
    }
    if (Term.Input.Used) {
        FlushConsoleInputBuffer(Term.Input.Handle); // keys left over belong to the door
        SetConsoleMode(Term.Input.Handle, Term.Input.Mode);
        Term.Input.Used = false;
    }
}

LONG WINAPI OnCrash(EXCEPTION_POINTERS* exception) {
    RestoreAll();
    return PreviousFilter ? PreviousFilter(exception) : EXCEPTION_CONTINUE_SEARCH;
}

void InstallHandlers() {
    if (Term.HandlersInstalled) return;
    Term.HandlersInstalled = true;
    std::atexit(TerminalRestore);
    PreviousFilter = SetUnhandledExceptionFilter(OnCrash);
}

} // namespace

bool TerminalEnterRaw(int fd) {
    if (fd != 0 && fd != 1) return false;
    SavedMode& slot = fd == 0 ? Term.Input : Term.Output;
    if (slot.Used) return true;
    const HANDLE h = StandardHandle(fd);
    DWORD mode = 0;
    if (h == nullptr || h == INVALID_HANDLE_VALUE || !GetConsoleMode(h, &mode)) return false;
    InstallHandlers();
    if (fd == 0) {
        const DWORD raw =
            mode & ~DWORD(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT | ENABLE_PROCESSED_INPUT |
                          ENABLE_MOUSE_INPUT | ENABLE_WINDOW_INPUT | ENABLE_VIRTUAL_TERMINAL_INPUT);
        if (!SetConsoleMode(h, raw)) return false;
    } else {
        // A console without virtual-terminal processing cannot show the drawing: no terminal.
        const DWORD drawing = mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING;
        if (!SetConsoleMode(h, drawing)) return false;
        slot.CodePage = GetConsoleOutputCP();
        SetConsoleOutputCP(CP_UTF8);
        slot.Drawn = true;
    }
    slot.Handle = h;
    slot.Mode = mode;
    slot.LeaveLength = 0;
    slot.Used = true;
    Term.Raw = 1;
    return true;
}

void TerminalSetLeaveSequence(int fd, std::string_view bytes) {
    if (fd != 1 || !Term.Output.Used) return;
    const std::size_t n = std::min(bytes.size(), sizeof Term.Output.Leave - 1);
    Term.Output.LeaveLength = 0; // a restore in between writes nothing rather than half of it
    std::memcpy(Term.Output.Leave, bytes.data(), n);
    Term.Output.LeaveLength = LONG(n);
}

void TerminalRestore() {
    RestoreAll();
}

bool TerminalIsRaw() {
    return Term.Raw != 0;
}

bool WriteBounded(int fd, std::string_view bytes) {
    bool failed = false;
    return WriteWithinWait(fd, bytes, LeaveRoomWaitMs, failed) == bytes.size() && !failed;
}

int TerminalRows(int fd) {
    SHORT rows = 0, columns = 0;
    return WindowSize(StandardHandle(fd), rows, columns) ? int(rows) : 0;
}

// A console sends no signal when its window changes size: each present compares the size.
void TerminalWatchResize() {
    Term.WatchingSize = WindowSize(StandardHandle(1), Term.Rows, Term.Columns);
}

bool TerminalResized() {
    SHORT rows = 0, columns = 0;
    if (!Term.WatchingSize || !WindowSize(StandardHandle(1), rows, columns)) return false;
    if (rows == Term.Rows && columns == Term.Columns) return false;
    Term.Rows = rows;
    Term.Columns = columns;
    return true;
}

std::size_t WriteWithinWait(int fd, std::string_view bytes, int waitMs, bool& failed) {
    const HANDLE h = StandardHandle(fd);
    // A process started without the handle (no console, nothing redirected): as the null device.
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return bytes.size();
    if (TakesUtf8Text(h, fd)) {
        if (!WriteConsoleText(h, bytes)) failed = true;
        return failed ? 0 : bytes.size();
    }
    if (GetFileType(h) != FILE_TYPE_PIPE) { // a console or a file takes what it is given
        if (!WriteAll(h, bytes.data(), bytes.size())) failed = true;
        return failed ? 0 : bytes.size();
    }
    DWORD noWait = PIPE_READMODE_BYTE | PIPE_NOWAIT, wait = PIPE_READMODE_BYTE | PIPE_WAIT;
    const bool neverBlocks = SetNamedPipeHandleState(h, &noWait, nullptr, nullptr);
    std::string_view rest = bytes;
    const long long deadline = MonotonicMilliseconds() + waitMs;
    while (!rest.empty()) {
        DWORD n = 0;
        if (!WriteFile(h, rest.data(), DWORD(std::min(rest.size(), PipePiece)), &n, nullptr)) {
            failed = true; // the reader has gone
            break;
        }
        if (n > 0) {
            rest.remove_prefix(n);
            continue;
        }
        // A pipe that never blocks and has no room: wait for the reader, a while at most.
        if (MonotonicMilliseconds() >= deadline) break;
        Sleep(1);
    }
    if (neverBlocks) SetNamedPipeHandleState(h, &wait, nullptr, nullptr);
    return bytes.size() - rest.size();
}
