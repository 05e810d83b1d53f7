#pragma once
// The host terminal under the console and the keyboard: raw mode set once per terminal device and
// restored once, on every way out (ConsoleStop, exit, fatal signals, a sanitizer's report).
// Also the rest of what the console asks of the host: the terminal's rows, its resizes, and the
// writes to standard output that never hold the door. Internal to platform/ (console.cpp,
// keyboard.cpp) and their tests; a host of its own has a twin of terminal.cpp.
#include <cstddef>
#include <string_view>

// Puts the terminal on fd into raw mode; a second call for the same device does nothing.
// False when fd is not a terminal whose settings can be read and set.
bool TerminalEnterRaw(int fd);
// Bytes written to fd just before its settings are restored (leave the alternate screen, show
// the cursor, reset colours). At most 63 bytes; kept for the signal handler.
void TerminalSetLeaveSequence(int fd, std::string_view bytes);
// Writes the leave sequences and restores every saved setting; safe to call more than once.
// A terminal nobody reads never holds it: a leave sequence that finds no room is dropped.
void TerminalRestore();
// A terminal is in raw mode (between TerminalEnterRaw and TerminalRestore).
bool TerminalIsRaw();

// Writes bytes to fd, retrying on EINTR and short writes, but waits no longer than
// LeaveRoomWaitMs in all for room: what finds none is dropped. False unless all was written.
inline constexpr int LeaveRoomWaitMs = 500;
bool WriteBounded(int fd, std::string_view bytes);

// The rows of the terminal on fd; 0 when its size cannot be read.
int TerminalRows(int fd);
// From now on a resize of the terminal's window is noted; TerminalResized tells whether one
// came since it last said so.
void TerminalWatchResize();
bool TerminalResized();
// Writes to fd what it takes without blocking, waiting no longer than waitMs in all for room
// (a pipe's room is waited for until it takes a piece whole); the bytes written. failed when a
// write failed for another reason than room (the rest is then not tried).
std::size_t WriteWithinWait(int fd, std::string_view bytes, int waitMs, bool& failed);
