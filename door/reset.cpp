// The reset of the runtime's records (door/reset.h names them).
#include "door/reset.h"
#include "door/callerinfo.h"
#include "door/cmdline.h"
#include "door/com.h"
#include "door/dropfile.h"
#include "door/exitchain.h"
#include "door/exitinfo_internal.h"
#include "door/input.h"
#include "door/log.h"
#include "door/output.h"
#include "door/plainlines.h"
#include "door/showfile.h"
#include "door/status.h"
#include "door/windows.h"

// Overwrites each record with a fresh object, so a field added with a default initializer is
// covered here already, while a new global record needs its own line.
void ResetDoorState() {
    CallerInfo = CallerInfoRecord();
    CommandLine = CommandLineRecord();
    DropFile = DropFileRecord();
    // Sends nothing to the terminal: a following DoorOutput in white on black matches the cache
    // and sends no colour sequence.
    Output = OutputState();
    Keys = KeyState();
    Fossil = FossilState();
    Status = StatusState();
    ExitChain = ExitChainState();
    Video = VideoState();
    FileDisplay = FileDisplayState();
    // Drops the line ends too, so FindPlainLines must run again before SendPlainLines.
    PlainLines = PlainLinesState();
    DebugLogFailed = false;
    ExitInfoConversion = ExitInfoConversionState();
}
