// Placeholder until the exit chain runner lands.
#include "platform/halt.h"
int ExitCode = 0;
bool ErrorAddrSet = false;
uint16_t ErrorSegment = 0, ErrorOffset = 0;
ExitRoutine ExitProc = nullptr;
void Halt(int code) { throw HaltUnwind{code}; }
void RunError(int number) { ErrorAddrSet = true; throw HaltUnwind{number}; }
void CheckIo(int dosError) { if (dosError != 0) RunError(dosError); }
int RunProgram(void (*body)()) {
    try { body(); ExitCode = 0; } catch (const HaltUnwind& h) { ExitCode = h.Code; }
    while (ExitProc) {
        ExitRoutine p = ExitProc;
        ExitProc = nullptr;
        try { p(); } catch (const HaltUnwind& h) { ExitCode = h.Code; }
    }
    return ExitCode;
}
