#pragma once
// Standard input as the sysop's keyboard, the host's part of it: what standard input is, raw mode
// on a terminal, reading what came (a terminal's or a pipe's bytes through the key decoder), and
// the sleep when nothing will come any more. Internal to keyboard.cpp; a host of its own has a
// twin of keyinput.cpp.
#include <string>

#include "platform/keydecoder.h"

enum class KeyInputKind {
    Terminal, // the sysop's terminal (console), now in raw mode
    Pipe,     // a pipe or file
    Closed,   // no standard input at all
};
// Starts reading standard input; a readiness watch where the host has one.
KeyInputKind KeyInputStart();
// Standard input is no longer read: its watch is given up. Safe to call when nothing was started.
void KeyInputStop();
// A look now may find bytes: false only while a working watch says nothing came.
bool KeyInputMayHaveBytes();
// A watch answers the looks, so a look that finds nothing costs no system call.
bool KeyInputWatched();

enum class KeyInputResult {
    Read,        // bytes came (their keys may still be in the decoder)
    Nothing,     // nothing came in the time
    Interrupted, // a signal cut the wait short
    Ended,       // the end of a pipe, or a terminal gone: no more keys
};
// Reads what standard input holds now, or waits up to timeoutMs (-1: no limit) for it. Finished
// keys are appended to pcKeys; Ctrl-C sets ctrlBreak.
KeyInputResult KeyInputRead(int timeoutMs, KeyDecoder& decoder, std::string& pcKeys,
                            bool& ctrlBreak);
// What the idle wait sleeps on for keys; reading is false once standard input is no longer read.
int KeyInputWaitFd(bool reading);
// Sleeps until an end signal is pending (at once when one is), with nothing else to wake for.
void KeyInputSleepForSignal();
