#pragma once
// The console's control events as the door's end signals (signals.cpp), and the wake of the idle
// wait they need, since no signal cuts a wait short here (keyinput.cpp).
#include <windows.h>

// The control handler: Ctrl-C and Ctrl-Break as SIGINT, a logoff or shutdown as SIGTERM (the
// sysop's Ctrl-Break, exit code 255), the window closed as SIGHUP (a lost carrier). The console
// calls it on a thread of its own; the tests call it directly. For the ends the system kills the
// process after, it waits CloseGraceMilliseconds for the main thread to run the exit chain.
BOOL WINAPI OnConsoleControl(DWORD event);
inline constexpr DWORD CloseGraceMilliseconds = 4000;
// The number PendingSignal gets for the window closed: SIGHUP's, which this host lacks.
inline constexpr int HangupSignalNumber = 1;

// Wakes the idle wait from any thread: the keyboard's waitable (the console input or the
// keyboard's event) becomes ready, so the door sees the signal flags at once.
void KeyInputWake();
