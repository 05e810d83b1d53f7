// Ends of the program. Halt and RunError unwind with HaltUnwind to RunProgram, the entry point,
// which then runs the exit chain as the door's run time did: each exit routine is taken off the
// chain before it runs, and one that halts only changes the exit code.
#include "platform/halt.h"

#include <csignal>
#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>

int ExitCode = 0;               // Halt, RunError, RunProgram
bool ErrorAddrSet = false;      // RunError sets; Halt and the door's exit routine clear
uint16_t ErrorSegment = 0;      // RunError: bits 16-31 of the failing code address
uint16_t ErrorOffset = 0;       // RunError: bits 0-15
ExitRoutine ExitProc = nullptr; // the door's start-up installs its exit procedure here
volatile int PendingSignal = 0; // NoteEndSignal, ClearSignalFlags

namespace {

volatile std::sig_atomic_t Hangup = 0; // NoteEndSignal, ClearSignalFlags

// Run-time error numbers for failures that surface as C++ exceptions.
constexpr int ErrorRangeCheck = 201;   // std::out_of_range, std::length_error
constexpr int ErrorHeapOverflow = 203; // std::bad_alloc
constexpr int ErrorBadOperation = 204; // every other exception: an operation the program
                                       // could not carry out, "Bad pointer operation"

[[noreturn]] void RaiseRunError(int number, const void* location) {
    const auto address = reinterpret_cast<uintptr_t>(location);
    ErrorAddrSet = true;
    ErrorSegment = uint16_t(address >> 16);
    ErrorOffset = uint16_t(address);
    ExitCode = number;
    throw HaltUnwind{number};
}

// A failure that came as an exception: its number, and no known location (0000:0000).
void RecordException(int number) {
    ErrorAddrSet = true;
    ErrorSegment = 0;
    ErrorOffset = 0;
    ExitCode = number;
}

// Runs one piece of the program (the body or an exit routine); whatever ends it sets the code.
void RunGuarded(void (*routine)()) {
    try {
        routine();
    } catch (const HaltUnwind& h) {
        ExitCode = h.Code;
    } catch (const std::bad_alloc&) {
        RecordException(ErrorHeapOverflow);
    } catch (const std::out_of_range&) {
        RecordException(ErrorRangeCheck);
    } catch (const std::length_error&) {
        RecordException(ErrorRangeCheck);
    } catch (...) {
        RecordException(ErrorBadOperation);
    }
}

} // namespace

// A halt is a planned end: it carries no error location.
void Halt(int code) {
    ExitCode = code;
    ErrorAddrSet = false;
    ErrorSegment = 0;
    ErrorOffset = 0;
    throw HaltUnwind{code};
}

[[gnu::noinline]] void RunError(int number) {
    RaiseRunError(number, __builtin_return_address(0));
}

// The location is that of CheckIo's caller, where the failed operation was asked for.
[[gnu::noinline]] void CheckIo(int dosError) {
    if (dosError != 0) RaiseRunError(dosError, __builtin_return_address(0));
}

int RunProgram(void (*body)()) {
    ExitCode = 0;
    ErrorAddrSet = false;
    ErrorSegment = 0;
    ErrorOffset = 0;
    RunGuarded(body); // a body that returns keeps ExitCode as it left it (0 unless assigned)
    while (ExitProc != nullptr) {
        const ExitRoutine routine = ExitProc;
        ExitProc = nullptr;
        RunGuarded(routine);
    }
    return ExitCode;
}

void NoteEndSignal(int number, bool hangup) {
    PendingSignal = number;
    if (hangup) Hangup = 1;
}

bool HangupSignalled() {
    return Hangup != 0;
}

void ClearSignalFlags() {
    PendingSignal = 0;
    Hangup = 0;
}
