#pragma once
// Exit handling: the exit chain every end goes through, the error files beside the program,
// the closing screen.
#include "platform/halt.h"
#include "platform/shortstring.h"
#include <cstdint>
#include <string>
#include <string_view>

constexpr int ExitNormal = 0;
constexpr int ExitCarrierLost = 1;
constexpr int ExitTimeLimit = 2;
constexpr int ExitInactivity = 3;
constexpr int ExitNoDropFile = 4;
constexpr int ExitNoExitInfo = 5;
constexpr int ExitDirError = 6;
constexpr int ExitCtsTimeout = 7;
constexpr int ExitCtrlBreak = 255;

struct ExitChainState {
    ExitRoutine ProgramExitProc = nullptr;   // the program's exit routine (Trapexit)
    ExitRoutine PreviousExitProc = nullptr;  // the exit procedure before DoorExitProc
    ShortString<20> DoorName;                // set by the door program
};
extern ExitChainState ExitChain;

// An event the door went on after (a wall entry not saved, a link refused, a record put back),
// as one stamped entry in the .LOG file beside the program.
void LogDoorEvent(std::string_view what);
void DoorExitProc();
void Trapexit();
void ShowExitScreen(int code);
void DrawExitPanel();
std::string ExitReasonText(int code);
std::string ErrorText(int number);
std::string HexWord(uint16_t value);
