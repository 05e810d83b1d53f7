// The reset of the runtime's records (door/reset.h names them) to their values before the
// start-up.
#include "door/reset.h"
#include "door/callerinfo.h"
#include "door/com.h"
#include "door/exitchain.h"
#include "door/exitinfo_internal.h"
#include "door/input.h"
#include "door/log.h"
#include "door/output.h"
#include "door/status.h"
#include "door/windows.h"

void ResetDoorState() {
    CallerInfo = CallerInfoRecord();
    Output = OutputState();
    Keys = KeyState();
    Fossil = FossilState();
    Status = StatusState();
    ExitChain = ExitChainState();
    Video = VideoState();
    DebugLogFailed = false;
    ResetExitInfoState();
}
