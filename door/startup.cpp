// The runtime's start-up, run once before the door program's own code: defaults of every
// record, video, the environment variables, the exit procedure and the banner. Also the debug
// log and the date and time texts that the logs use.
#include "door/startup.h"
#include "door/callerinfo.h"
#include "door/com.h"
#include "door/dorinfo.h"
#include "door/exitchain.h"
#include "door/exitinfo_internal.h"
#include "door/input.h"
#include "door/output.h"
#include "door/startup_internal.h"
#include "door/status.h"
#include "door/windows.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/halt.h"
#include <cstdio>

bool DebugLogFailed = false;

static std::string TwoDigits(unsigned value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02u", value % 100);
    return text;
}

std::string DateText() {
    DosDate d = GetDate();
    return TwoDigits(d.Month) + "-" + TwoDigits(d.Day) + "-" + TwoDigits(d.Year % 100);
}

std::string TimeText() {
    DosTime t = GetTime();
    return TwoDigits(t.Hour) + ":" + TwoDigits(t.Minute) + ":" + TwoDigits(t.Second);
}

std::string DebugLogName() {
    return CallerInfo.ProgramDir + "DEBUG" + CallerInfo.LogNode + ".KZD";
}

// A run-time error raised here points at the caller of the log, not at this helper.
[[noreturn]] static void DebugLogError(int dosError) {
    DebugLogFailed = true;
    RunError(dosError);
}

void WriteLogLine(std::string_view marker, std::string_view message) {
    if (!CallerInfo.DebugLog) return;
    std::string name = DebugLogName();
    DosFile f;
    int err = DosOpenAppend(name, f);
    if (err == DosFileNotFound) {
        // Not there yet: create it. CreateNew never empties a log another node made meanwhile.
        err = DosCreateNew(name, f);
        if (err == DosFileExists) err = DosOpenAppend(name, f);
    }
    if (err != 0) DebugLogError(err);
    std::string line = CutText(std::string(marker) + DateText() + "  " + TimeText() + "   " +
                               std::string(message));
    line += "\r\n";
    err = DosWrite(f, line.data(), line.size());
    int closeErr = DosClose(f);
    if (err == 0) err = closeErr;
    if (err != 0) DebugLogError(err);
}

void WriteDebugLog(std::string_view message) {
    WriteLogLine(" % ", message);
}

std::string ProgramDirOf(std::string_view programPath) {
    std::size_t slash = programPath.rfind('/');
    std::string dir = slash == std::string_view::npos
                          ? std::string("./")
                          : std::string(programPath.substr(0, slash + 1));
    return CutText(dir, decltype(CallerInfo.ProgramDir)::Width);
}

void ResetDoorState() {
    CallerInfo = CallerInfoRecord();
    Terminal = TerminalState();
    Keys = KeyState();
    Fossil = FossilState();
    Status = StatusState();
    ExitChain = ExitChainState();
    Video = VideoState();
    DebugLogFailed = false;
    ResetExitInfoState();
}

// The program's exit routine until the door program installs its own.
static void EmptyExitRoutine() {}

static bool IsOn(std::string_view value) {
    return UpperCaseText(value) == "ON";
}

void DoorStartup() {
    // Run a second time, the start-up must not put DoorExitProc behind itself.
    ExitRoutine previousExitProc = ExitProc == DoorExitProc ? ExitChain.PreviousExitProc : ExitProc;
    ResetDoorState();

    // The settings block, before everything else.
    CallerInfo.LogNode = "01";
    CallerInfo.ExitInfoConverted = false;
    CallerInfo.BbsType = BbsKind::None;
    CallerInfo.DebugLog = false;
    CallerInfo.LogBaseName = "DEBUG";
    CallerInfo.LogExtText = "KZD";
    CallerInfo.BbsName = "";
    CallerInfo.SysopName = "";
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

    // The runtime's defaults.
    CallerInfo.ProgramDir = ProgramDirOf(DosProgramPath());
    CallerInfo.LogBaseName = "ERROR";
    CallerInfo.LogExtText = "Log";
    Status.StatusPage = 1;
    for (int page = 0; page <= 10; ++page) {
        Status.Row24Text[page] = "";
        Status.Row25Text[page] = "";
    }
    CallerInfo.BbsType = BbsKind::None;
    ExitChain.DoorName = "";
    CallerInfo.MinutesLeft = 5;
    Status.LastMinute = 0;
    Status.LastSlot = 0;
    CallerInfo.GraphicsMode = 0;
    CallerInfo.LocalMode = true;
    Status.StatusLineOn = false;
    CallerInfo.ScreenLength = 24;
    CallerInfo.LogNode = "01";
    Terminal.CurBackground = Black;
    Terminal.CurForeground = White;
    Terminal.CurBlink = 0;
    CallerInfo.ComPort = 0;
    Keys.InactivityLimit = 5;
    Keys.InactivityLeft = 5;
    Status.SnoopOn = true;
    Keys.PendingKey = 0;
    Keys.OutputStopped = false;
    Keys.StopKeysOn = false;
    Keys.StopKeys = MakeCharSet(std::string_view("\0", 1));
    Keys.ExtendedKey = false;

    CallerInfo.StartDate = DateText();
    CallerInfo.StartTime = TimeText();

    ExitChain.PreviousExitProc = previousExitProc;
    ExitProc = DoorExitProc;
    ExitChain.ProgramExitProc = EmptyExitRoutine;

    CallerInfo.DebugLog = IsOn(DosGetEnv("KZ_DEBUG"));
    if (CallerInfo.DebugLog) {
        DoorLocalWriteLn(Black, White, 0,
                         "Debugging Log enabled - " + CallerInfo.LogBaseName +
                             CallerInfo.LogNode.str() + CallerInfo.LogExtText.str());
        Delay(300);
    }

    LocalStreamWrite("\x1b[2J");
    DoorNewLine();
    DoorLocalWriteLn(Black, White, 0, "\xFE>>> Compiled Using KZDoor Version 4.0/b9 Feb 28, 1993");
    Delay(1000);
}
