// Exit handling: every end of the door runs DoorExitProc, which resets the local colours and
// calls the program's exit routine. Trapexit records abnormal ends in the .ERR file and run-time
// errors in the .LOG file beside the program, hands EXITINFO.BBS back in the host's layout and
// shows the closing screen.
//
//   texts        ExitReasonText, ErrorText, HexWord
//   error files  ErrorFileName, AppendErrorEntry
//   the chain    DoorExitProc, Trapexit
//   closing      ShowExitScreen, DrawExitPanel, ExitPanelLine
#include "door/exitchain.h"
#include "door/callerinfo.h"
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

static const char* ErrorMessage(int number) {
    switch (number) {
    case 2:
        return "File not found";
    case 3:
        return "Path not found";
    case 4:
        return "Too many open files";
    case 5:
        return "File access denied";
    case 6:
        return "Bad file handle";
    case 12:
        return "Bad file access code";
    case 15:
        return "Bad drive number";
    case 16:
        return "Can't remove current dir";
    case 17:
        return "Can't rename across drives";
    case 100:
        return "Disk read error, read past eof on Typed File";
    case 101:
        return "Disk write error";
    case 102:
        return "File not assigned";
    case 103:
        return "File not open";
    case 104:
        return "File not open for input";
    case 105:
        return "File not open for output";
    case 106:
        return "Bad numeric format";
    case 150:
        return "Disk is write-protected";
    case 151:
        return "Unknown diskette unit";
    case 152:
        return "Drive not ready";
    case 153:
        return "Unknown command";
    case 154:
        return "CRC error in data";
    case 155:
        return "Bad drive request structure length";
    case 156:
        return "Disk seek error";
    case 157:
        return "Unknown diskette type";
    case 158:
        return "Sector not found";
    case 159:
        return "Printer out of paper";
    case 160:
        return "Device write fault";
    case 161:
        return "Device read fault";
    case 162:
        return "Hardware failure";
    case 200:
        return "Division by zero";
    case 201:
        return "Range check";
    case 202:
        return "Stack overflow";
    case 203:
        return "Heap overflow (Not enough memory to run)";
    case 204:
        return "Bad pointer operation";
    case 205:
        return "Floating point overflow";
    case 206:
        return "Floating point underflow";
    case 207:
        return "Bad floating point operation";
    default:
        return nullptr;
    }
}

std::string ErrorText(int number) {
    const char* prefix = number >= 1 && number <= 99      ? "DOS ERROR : "
                         : number >= 100 && number <= 149 ? "I/O ERROR : "
                         : number >= 150 && number <= 199 ? "CRITICAL ERROR : "
                         : number >= 200 && number <= 249 ? "FATAL ERROR : "
                                                          : "UNKNOWN ERROR : ";
    const char* message = ErrorMessage(number);
    return std::string(prefix) + (message ? message : std::to_string(number));
}

std::string HexWord(uint16_t value) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[value >> 12], digits[(value >> 8) & 15], digits[(value >> 4) & 15],
            digits[value & 15]};
}

// ---------------------------------------------------------------------------------------------
// Error files

std::string ErrorFileName(std::string_view extension) {
    return CallerInfo.ProgramDir + CallerInfo.LogBaseName.str() + CallerInfo.LogNode.str() +
           std::string(extension);
}

bool AppendErrorEntry(std::string_view extension, std::string_view entry) {
    std::string name = ErrorFileName(extension);
    std::string bytes(entry);
    DosFile f;
    bool created = false;
    int err = DosOpenOrCreate(name, DosOpenMode::Append, f, created);
    if (err != 0) return false;
    // A new file begins with its header.
    if (created)
        bytes = "Error Log Generated by " + CallerInfo.DoorName + " On Node " +
                CallerInfo.LogNode.str() + "\r\n \r\n" + bytes;
    // One write per entry, so that entries of nodes ending at once do not interleave.
    err = DosWrite(f, bytes.data(), bytes.size());
    int closeErr = DosClose(f);
    return err == 0 && closeErr == 0;
}

static std::string Stamp() {
    return " ! " + DateText() + "  " + TimeText() + "   ";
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
    std::string stamp = Stamp();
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
    std::string line = Stamp() + ExitReasonText(code);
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
    DoorGotoXY(22, 1);
    DoorWrite(Black, White, 0, "You have ");
    DoorWrite(Black, Yellow, 0, IntToText(CallerInfo.MinutesLeft));
    DoorWriteLn(Black, White, 0, " Min Remaining");
    DoorWrite(Black, LightCyan, 0, "Returning to ");
    DoorWriteLn(Black, LightGrey, 0, ProperCase(CallerInfo.BbsName));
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
            DoorWrite(runs[i].Background, runs[i].Colour, 0, runs[i].Text);
        DoorWriteLn(runs.back().Background, runs.back().Colour, 0, runs.back().Text);
    }
    DoorNewLine();
}
