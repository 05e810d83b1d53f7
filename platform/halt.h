#pragma once
// Ends of the program, as the door's run time gives them: Halt(code) unwinds to the entry
// point, which runs the exit chain; a run-time error carries its number and code location.
#include <cstdint>

struct HaltUnwind { // thrown by Halt and RunError, caught only by RunProgram
    int Code;
};

[[noreturn]] void Halt(int code);
[[noreturn]] void RunError(int number); // the location is the caller's return address
void CheckIo(int dosError);             // a non-zero DOS error number becomes a run-time error

extern int ExitCode;          // the code being ended with
extern bool ErrorAddrSet;     // a run-time error occurred (cleared by an exit routine)
extern uint16_t ErrorSegment; // the failing code location, as two 16-bit halves
extern uint16_t ErrorOffset;

using ExitRoutine = void (*)();
extern ExitRoutine ExitProc; // head of the exit chain

// Runs body, then the exit chain: while ExitProc is set, take it, clear it and call it; a halt
// inside an exit routine sets the new exit code and the chain goes on. Returns the exit code.
int RunProgram(void (*body)());

// Signals: SIGINT becomes Ctrl-Break, SIGHUP a lost carrier, SIGTERM an end as by Ctrl-Break.
void InstallSignalHandlers();
extern volatile int PendingSignal; // the last signal caught, 0 when none
// SIGHUP came: the line is gone. The serial driver's status reports no carrier from then on.
bool HangupSignalled();
void ClearSignalFlags(); // PendingSignal and the hangup back to none (tests)
// For the handlers of the end signals (the host's signals module): number becomes PendingSignal,
// and hangup the line's loss. Async-signal-safe.
void NoteEndSignal(int number, bool hangup);
