// Exit handling: every end of the door runs DoorExitProc, which resets the local colours and
// calls the program's exit routine. Trapexit records abnormal ends in the .ERR file and run-time
// errors in the .LOG file beside the program, hands EXITINFO.BBS back in the host's layout and
// shows the closing screen.
//
//   texts        ExitReasonText, HexWord (ErrorText and the error files: door/errorfiles)
//   the chain    DoorExitProc, Trapexit
//   closing      ShowExitScreen, DrawExitPanel, ExitPanelLine
#include "door/exitchain.h"
#include "door/callerinfo.h"
#include "door/errorfiles.h"
#include "door/exitchain_internal.h"
#include "door/exitcodes.h"
#include "door/exitinfo.h"
#include "door/exitinfo_internal.h"
#include "door/log.h"
#include "door/output.h"
#include "door/text.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/wait.h"
#include <vector>

ExitChainState ExitChain;

// ---------------------------------------------------------------------------------------------
// Texts

std::string ExitReasonText(int code) {
    switch (code) {
    case ExitNormal:
        return "Normal Termination";
    case ExitCarrierLost:
        return "Carrier Lost";
    case ExitTimeLimit:
        return "Time Limit Exceeded";
    case ExitInactivity:
        return "User Inactivity Timeout";
    case ExitNoDropFile:
        return "Cannot Find Dorinfo1.Def";
    case ExitNoExitInfo:
        return "Cannot Find ExitInfo.Bbs";
    case ExitDirError:
        return "Directory Change/Read Error";
    case ExitCtsTimeout:
        return "CTS Timeout";
    case ExitCtrlBreak:
        return "Sysop Hit Ctrl-Break!";
    default:
        return std::to_string(int16_t(code));
    }
}

std::string HexWord(uint16_t value) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[value >> 12], digits[(value >> 8) & 15], digits[(value >> 4) & 15],
            digits[value & 15]};
}

// ---------------------------------------------------------------------------------------------
// The chain

static void LogRunTimeError();

// Runs right after DoorExitProc, in front of the exit procedure that was there before it. When
// the program's routine was cut short by a halt or run-time error of its own, this hands
// EXITINFO.BBS back to the host and records a run-time error that nobody recorded.
static void ExitChainFinish() {
    ExitProc = ExitChain.PreviousExitProc;
    if (ErrorAddrSet && ExitChain.ProgramExitProc == Trapexit) {
        LogRunTimeError();
        ErrorAddrSet = false;
    }
    if (ExitInfoBackPending()) {
        if (DebugLogFailed) CallerInfo.DebugLog = false; // it stopped the routine once
        ConvertExitInfo();
    }
}

void DoorExitProc() {
    // The exit procedure from before the start-up runs next, behind ExitChainFinish.
    ExitProc = ExitChainFinish;
    LocalStreamWrite("\x1b[0m");
    if (ExitChain.ProgramExitProc) ExitChain.ProgramExitProc();
}

static void LogRunTimeError() {
    int number = ExitCode;
    std::string where = HexWord(ErrorSegment) + ":" + HexWord(ErrorOffset);
    std::string stamp = ErrorEntryStamp();
    std::string first = stamp + "Error : " + std::to_string(number);
    std::string second = stamp + ErrorText(number);
    AppendErrorEntry(".LOG", first + " (" + where + ")\r\n" + second + "\r\n\r\n");
    LocalStreamWrite(first + " @ " + where + "\r\n" + second + "\r\n");
}

void Trapexit() {
    WriteDebugLog("Trapexit Begin");
    if (ErrorAddrSet) {
        LogRunTimeError();
        ErrorAddrSet = false;
        // The host gets its own layout back after a run-time error too.
        if (CallerInfo.ExitInfoConverted) ConvertExitInfo();
        return;
    }
    int code = ExitCode;
    if (code == ExitNormal) {
        ShowExitScreen(ExitNormal);
        return;
    }
    std::string line = ErrorEntryStamp() + ExitReasonText(code);
    LocalStreamWrite(line + "\r\n");
    AppendErrorEntry(".ERR", line + "\r\n\r\n");
    ShowExitScreen(code);
    Delay(1000);
}

// ---------------------------------------------------------------------------------------------
// The closing screen

void ShowExitScreen(int code) {
    if (CallerInfo.ExitInfoConverted) ConvertExitInfo();
    if (code != ExitNormal && code != ExitCtsTimeout) return;
    DoorClearScreen();
    DrawExitPanel();
    DoorGotoXY({22, 1});
    DoorWrite({Black, White, 0}, "You have ");
    DoorWrite({Black, Yellow, 0}, IntToText(CallerInfo.MinutesLeft));
    DoorWriteLn({Black, White, 0}, " Min Remaining");
    DoorWrite({Black, LightCyan, 0}, "Returning to ");
    DoorWriteLn({Black, LightGrey, 0}, ProperCase(CallerInfo.BbsName));
    Delay(5000);
}

// The closing panel is the brick frame on screen rows 3-20, its courses in the other phase, with
// the door program's words over the bricks.
constexpr BrickFrameLayout ExitPanelLayout{3, 10, BrickBottom::DashFirst,
                                           BrickPhase::OddRowsUpFirst};
constexpr uint8_t LetterColour = LightCyan;

static BrickRow ExitPanelRow(int line) {
    const int screenRow = ExitPanelLayout.TopRow + line - 1;
    BrickRow row = BrickFrameRow(ExitPanelLayout, screenRow);
    for (const BrickWords& words : ExitChain.PanelLettering)
        if (words.Row == screenRow) BrickSetWords(row, words.Text, LetterColour);
    return row;
}

std::string ExitPanelLine(int line) {
    return BrickRowText(ExitPanelRow(line));
}

// Written in runs of one colour, every line ended after its last run.
void DrawExitPanel() {
    DoorNewLine();
    DoorNewLine();
    for (int line = 1; line <= BrickFrameRowCount(ExitPanelLayout); line++) {
        const std::vector<BrickRun> runs = BrickRuns(ExitPanelRow(line));
        for (std::size_t i = 0; i + 1 < runs.size(); i++)
            DoorWrite({runs[i].Background, runs[i].Colour, 0}, runs[i].Text);
        DoorWriteLn({runs.back().Background, runs.back().Colour, 0}, runs.back().Text);
    }
    DoorNewLine();
}
