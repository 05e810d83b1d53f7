// Placeholder: defaults only.
#include "door/startup.h"
#include "door/callerinfo.h"
#include "door/com.h"
#include "door/exitchain.h"
#include "door/input.h"
#include "door/output.h"
#include "door/status.h"
#include "door/windows.h"
#include <cstdio>
void ResetDoorState() {
    CallerInfo = CallerInfoRecord();
    Terminal = TerminalState();
    Keys = KeyState();
    Fossil = FossilState();
    Status = StatusState();
    ExitChain = ExitChainState();
    Video = VideoState();
}
void DoorStartup() {
    ResetDoorState();
    ExitChain.PreviousExitProc = ExitProc;
    ExitProc = DoorExitProc;
}
void WriteDebugLog(std::string_view) {}
std::string DateText() { return "01-01-80"; }
std::string TimeText() { return "00:00:00"; }
