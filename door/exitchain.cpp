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
#include "door/dorinfo.h"
#include "door/exitchain_internal.h"
#include "door/exitinfo.h"
#include "door/exitinfo_internal.h"
#include "door/output.h"
#include "door/startup.h"
#include "door/startup_internal.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include <array>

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
    int err = DosOpenAppend(name, f);
    if (err == 2) {
        // A new file begins with its header. CreateNew never empties a file that another node
        // created in the meantime, and an existing file that merely refuses appending (read-only,
        // a directory in its place) is never created anew over its old entries.
        err = DosCreateNew(name, f);
        if (err == 0)
            bytes = "Error Log Generated by " + ExitChain.DoorName + " On Node " +
                    CallerInfo.LogNode.str() + "\r\n \r\n" + bytes;
        else if (err == 80)
            err = DosOpenAppend(name, f);
    }
    if (err != 0) return false;
    // One write per entry, so that entries of nodes ending at once do not interleave.
    err = DosWrite(f, bytes.data(), bytes.size());
    int closeErr = DosClose(f);
    return err == 0 && closeErr == 0;
}

static std::string Stamp() {
    return " ! " + DateText() + "  " + TimeText() + "   ";
}

void LogDoorEvent(std::string_view what) {
    AppendErrorEntry(".LOG", Stamp() + std::string(what) + "\r\n\r\n");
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
    DoorWrite(0, 15, 0, "You have ");
    DoorWrite(0, 14, 0, IntToText(CallerInfo.MinutesLeft));
    DoorWriteLn(0, 15, 0, " Min Remaining");
    DoorWrite(0, 11, 0, "Returning to ");
    DoorWriteLn(0, 7, 0, ProperCase(CallerInfo.BbsName));
    Delay(5000);
}

// The panel's colours.
constexpr uint8_t OuterColor = 12, MiddleColor = 10, InnerColor = 9, BrickColor = 6,
                  LetterColor = 11;

// Code page 437 box-drawing characters.
constexpr char DoubleTopLeft = '\xC9', DoubleTopRight = '\xBB', DoubleBottomLeft = '\xC8',
               DoubleBottomRight = '\xBC', DoubleHorizontal = '\xCD', DoubleVertical = '\xBA';
constexpr char TopLeft = '\xDA', TopRight = '\xBF', BottomLeft = '\xC0', BottomRight = '\xD9',
               Horizontal = '\xC4', Vertical = '\xB3', TeeDown = '\xC2', TeeUp = '\xC1',
               TeeRight = '\xC3', TeeLeft = '\xB4';

constexpr int BrickWidth = 53; // characters of a course between its two side pieces

// The words set into the courses, by panel line; the rest of each course is bricks.
struct PanelWords {
    int Line;
    std::array<const char*, 8> Words;
};
constexpr PanelWords PanelLettering[] = {
    {5, {"THE", "SKO-RI-V", "WALL,", "v.1.10"}},
    {10, {"Code", "by", "The", "Wall", "Crew", "of", "VORN", "Software"}},
    {12, {"ANSI", "Artwork", "by", "The", "Brick", "Painters"}},
    {13, {"Thanks", "to", "every", "Sysop", "and", "Caller"}},
};

static const PanelWords* LetteringOf(int line) {
    for (const PanelWords& w : PanelLettering)
        if (w.Line == line) return &w;
    return nullptr;
}

// A course of bricks, lines 5-14; odd lines begin with the up tee, even lines with the down tee.
// mask marks the lettering's positions.
static std::string Course(int line, std::string* mask) {
    std::string course;
    for (int i = 0; i < BrickWidth; i++)
        course += ((i % 2 == 0) == (line % 2 == 1)) ? TeeUp : TeeDown;
    std::string letters(BrickWidth, ' ');
    if (const PanelWords* w = LetteringOf(line)) {
        std::string text;
        std::string marks;
        for (const char* word : w->Words) {
            if (!word) break;
            if (!text.empty()) {
                text += ' ';
                marks += ' ';
            }
            text += word;
            marks += std::string(std::string_view(word).size(), 'x');
        }
        std::size_t start = (BrickWidth - text.size()) / 2;
        for (std::size_t i = 0; i < text.size(); i++)
            if (marks[i] == 'x') {
                course[start + i] = text[i];
                letters[start + i] = 'x';
            }
    }
    if (mask) *mask = letters;
    return course;
}

// The part of a line inside the three frames: 56 characters, brown bricks and cyan lettering.
static std::string WallPart(int line, std::string* mask) {
    std::string part;
    std::string letters;
    if (line == 4) {
        part += TopLeft;
        for (int i = 0; i < 26; i++)
            part += std::string{Horizontal, TeeDown};
        part += std::string{Horizontal, TopRight};
    } else if (line == 15) {
        part += BottomLeft;
        for (int i = 0; i < 26; i++)
            part += std::string{Horizontal, TeeUp};
        part += std::string{Horizontal, BottomRight};
    } else {
        part = TeeRight + Course(line, &letters) + TeeLeft;
        letters = " " + letters + " ";
    }
    part += ' ';
    letters.resize(part.size(), ' ');
    if (mask) *mask = letters;
    return part;
}

std::string ExitPanelLine(int line) {
    std::string six(6, ' ');
    if (line == 1) return six + DoubleTopLeft + std::string(65, DoubleHorizontal) + DoubleTopRight;
    if (line == 18)
        return six + DoubleBottomLeft + std::string(65, DoubleHorizontal) + DoubleBottomRight;
    std::string s = six + DoubleVertical + ' ';
    if (line == 2) {
        s += TopLeft + std::string(61, Horizontal) + TopRight + " ";
    } else if (line == 17) {
        s += BottomLeft + std::string(61, Horizontal) + BottomRight + " ";
    } else {
        s += std::string{Vertical, ' '};
        if (line == 3)
            s += TopLeft + std::string(57, Horizontal) + TopRight + " ";
        else if (line == 16)
            s += BottomLeft + std::string(57, Horizontal) + BottomRight + " ";
        else
            s += std::string{Vertical, ' '} + WallPart(line, nullptr) + std::string{Vertical, ' '};
        s += std::string{Vertical, ' '};
    }
    return s + DoubleVertical;
}

// Writes a stretch of the wall in brown with its lettering in light cyan.
static void WriteWall(int line) {
    std::string mask;
    std::string part = WallPart(line, &mask);
    std::size_t i = 0;
    while (i < part.size()) {
        bool letter = mask[i] == 'x';
        std::size_t j = i;
        while (j < part.size() && (mask[j] == 'x') == letter)
            j++;
        DoorWrite(0, letter ? LetterColor : BrickColor, 0, std::string_view(part).substr(i, j - i));
        i = j;
    }
}

void DrawExitPanel() {
    DoorNewLine();
    DoorNewLine();
    for (int line = 1; line <= 18; line++) {
        if (line == 1 || line == 18) {
            DoorWriteLn(0, OuterColor, 0, ExitPanelLine(line));
            continue;
        }
        std::string text = ExitPanelLine(line);
        DoorWrite(0, OuterColor, 0, text.substr(0, 8));
        if (line == 2 || line == 17) {
            DoorWrite(0, MiddleColor, 0, text.substr(8, 64));
        } else {
            DoorWrite(0, MiddleColor, 0, text.substr(8, 2));
            if (line == 3 || line == 16) {
                DoorWrite(0, InnerColor, 0, text.substr(10, 60));
            } else {
                DoorWrite(0, InnerColor, 0, text.substr(10, 2));
                WriteWall(line);
                DoorWrite(0, InnerColor, 0, text.substr(68, 2));
            }
            DoorWrite(0, MiddleColor, 0, text.substr(70, 2));
        }
        DoorWriteLn(0, OuterColor, 0, text.substr(72, 1));
    }
    DoorNewLine();
}
