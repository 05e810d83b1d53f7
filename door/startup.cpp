// The runtime's start-up, run once before the door program's own code: every record at its
// declared defaults, video, the environment variables, the exit procedure and the banner.
#include "door/startup.h"
#include "door/callerinfo.h"
#include "door/cmdline.h"
#include "door/com.h"
#include "door/exitchain.h"
#include "door/fileops.h"
#include "door/log.h"
#include "door/output.h"
#include "door/reset.h"
#include "door/startup_internal.h"
#include "door/text.h"
#include "door/windows.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/halt.h"
#include "platform/wait.h"
#include <utility>

std::string ProgramDirOf(std::string_view programPath) {
    const std::string_view dir = PathDirectoryPart(programPath);
    return dir.empty() ? std::string(CurrentDirectoryPath) : std::string(dir);
}

// The program's exit routine until the door program installs its own.
static void EmptyExitRoutine() {}

static std::string TwoDigitNode(int node) {
    return std::string(1, char('0' + node / 10 % 10)) + char('0' + node % 10);
}

static bool IsOn(std::string_view value) {
    return UpperCaseText(value) == "ON";
}

void DoorStartup() {
    // Run a second time, the start-up must not put DoorExitProc behind itself.
    ExitRoutine previousExitProc = ExitProc == DoorExitProc ? ExitChain.PreviousExitProc : ExitProc;
    // The command line is read before the start-up and stays as it was read.
    CommandLineRecord commandLine = std::move(CommandLine);
    ResetDoorState();
    CommandLine = std::move(commandLine);
    CallerInfo.ProgramDir = ProgramDirOf(DosProgramPath());

    // Files are opened shared on this host and the local stream already is standard output;
    // there is no multitasker to ask for a video buffer.
    DetectVideo();

    std::string outBuff = CutText(DosGetEnv("OUTBUFF"), 12);
    if (IsOn(outBuff))
        CallerInfo.OutputBuffered = true;
    else
        ComSetFlowControl(); // for ComPort 0, as the port is not known yet
    std::string raSem = CutText(DosGetEnv("RASEM"), 45);
    if (!raSem.empty()) ValidDir(raSem);

    CallerInfo.StartDate = DateText();
    CallerInfo.StartTime = TimeText();

    ExitChain.PreviousExitProc = previousExitProc;
    ExitProc = DoorExitProc;
    ExitChain.ProgramExitProc = EmptyExitRoutine;

    CallerInfo.DebugLog = IsOn(DosGetEnv("KZ_DEBUG"));
    if (CallerInfo.DebugLog) {
        // The node is known this early only from -N; the drop file tells it later.
        if (CommandLine.Node != 0) CallerInfo.LogNode = TwoDigitNode(CommandLine.Node);
        DoorLocalWriteLn({Black, White, 0}, "Debugging Log enabled - " + CallerInfo.LogBaseName +
                                                CallerInfo.LogNode.str() +
                                                CallerInfo.LogExtText.str());
        Delay(300);
    }

    LocalStreamWrite("\x1b[2J");
    DoorNewLine();
    DoorLocalWriteLn({Black, White, 0},
                     "\xFE>>> Compiled Using KZDoor Version 4.0/b9 Feb 28, 1993");
    Delay(1000);
}
