#pragma once
// Exit handling: the exit chain every end goes through, the error files beside the program,
// the closing screen.
#include "platform/halt.h"
#include "platform/shortstring.h"
#include <cstdint>
#include <string>

struct ExitChainState {
    ExitRoutine ProgramExitProc = nullptr;   // the program's exit routine (Trapexit)
    ExitRoutine PreviousExitProc = nullptr;  // the exit procedure before DoorExitProc
};
extern ExitChainState ExitChain;

void DoorExitProc();
void Trapexit();
void ShowExitScreen(int code);
void DrawExitPanel();
std::string ExitReasonText(int code);
std::string ErrorText(int number);
std::string HexWord(uint16_t value);
