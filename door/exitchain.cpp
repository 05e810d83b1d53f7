// Placeholder: the chain calls the program's routine; nothing logged.
#include "door/exitchain.h"
ExitChainState ExitChain;
void DoorExitProc() { ExitProc = ExitChain.PreviousExitProc; if (ExitChain.ProgramExitProc) ExitChain.ProgramExitProc(); }
void Trapexit() {}
void ShowExitScreen(int) {}
void DrawExitPanel() {}
std::string ExitReasonText(int code) { return std::to_string(code); }
std::string ErrorText(int number) { return std::to_string(number); }
std::string HexWord(uint16_t v) {
    const char* d = "0123456789ABCDEF";
    return {d[v >> 12], d[(v >> 8) & 15], d[(v >> 4) & 15], d[v & 15]};
}
