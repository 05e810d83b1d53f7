#pragma once
// The sysop's keyboard as the BIOS gives it: bytes, an extended key as 0 then its scan code.
// Ctrl-Break (Ctrl-C on the terminal, or SIGINT) is the console's: the next local key check or
// read shows "^C" and a line end on the local screen and halts with exit code 255.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/keydecoder.h"

bool LocalKeyPressed(); // a key is waiting
// The same for the checks between two characters of output, made a million times for a long
// file: standard input is looked at once a millisecond at most, which no typist can tell from
// every time (the clock itself is read every 64 checks, and with a readiness watch on standard
// input only when the watch said bytes came). Keys already read, the script and
// Ctrl-Break are seen at once.
bool LocalKeyPressedDuringOutput();
// How many of those checks from now on certainly find nothing (no key queued, no look at
// standard input due, or a watched standard input that has had nothing); a run of output may
// skip that many with SkipKeyChecks.
unsigned KeyChecksWithoutLook();
void SkipKeyChecks(unsigned count);
uint8_t LocalReadKey(); // the next key byte; waits for one

// Starts the terminal keyboard on standard input (unless standard input is the caller's line).
void KeyboardStart(bool stdinIsLine);
// For a program whose only keys are the sysop's (the setup program): at the end of a pipe or
// file on standard input LocalReadKey answers 0 at once instead of sleeping until a signal, and
// KeyboardInputEnded says that no key will come any more.
void KeyboardAnswerAtEnd();
bool KeyboardInputEnded();
bool KeyboardFromPipe();             // standard input is a pipe or file, not a terminal
int KeyboardWaitFd();                // descriptor to sleep on for keys, or -1
bool KeyboardHasBufferedKeys();      // decoded or scripted keys wait (no descriptor needed)
unsigned KeyboardWakeMilliseconds(); // when an unfinished sequence must settle; ~0u when none

// The in-memory backend: a scripted keyboard (the default until KeyboardStart).
void KeyboardUseScript();
void KeyboardScript(std::string_view pcKeys);  // bytes as ReadKey returns them
void KeyboardScriptExtended(uint8_t scanCode); // 0 then the scan code
void KeyboardScriptCtrlBreak();
bool KeyboardScriptEmpty();
void KeyboardRaiseCtrlBreak(); // from the SIGINT handler

// Keys waiting beyond this many bytes are dropped (a flood of keys stays bounded).
constexpr size_t KeyQueueLimit = 4096;
// An unfinished escape sequence settles after this long without a further byte.
constexpr unsigned KeySettleMilliseconds = 50;
