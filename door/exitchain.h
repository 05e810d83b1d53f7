#pragma once
// Exit handling: the exit chain every end goes through, the error files beside the program,
// the closing screen.
#include "frame/brickwall.h"
#include "platform/halt.h"
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct ExitChainState {
    ExitRoutine ProgramExitProc = nullptr;      // the program's exit routine (Trapexit)
    ExitRoutine PreviousExitProc = nullptr;     // the exit procedure before DoorExitProc
    std::span<const BrickWords> PanelLettering; // words over the closing panel; door program
    bool operator==(const ExitChainState& other) const {
        return ProgramExitProc == other.ProgramExitProc &&
               PreviousExitProc == other.PreviousExitProc &&
               PanelLettering.data() == other.PanelLettering.data() &&
               PanelLettering.size() == other.PanelLettering.size();
    }
};
extern ExitChainState ExitChain;

void DoorExitProc();
void Trapexit();
void ShowExitScreen(int code);
void DrawExitPanel();
std::string ExitReasonText(int code);
std::string HexWord(uint16_t value);
