// Drop-file intake: DORINFO1.DEF (or the drop file TakeDropFile found) into CallerInfo, then
// the system-directory check and the status-bar pages. Also the small text operations the
// whole door uses, and ValidDir.
//
//   text operations   ProperCase, UpperCaseText, TrimLeading, TrimTrailing, IntToText
//   numbers           DropFileNumber (decimal, clamped to the field's range)
//   ValidDir          proves a directory exists, returns it ending in one "/"
//   GetDorinfo        reads the twelve lines and fills CallerInfo
#include "door/dorinfo.h"
#include "door/callerinfo.h"
#include "door/dorinfo_internal.h"
#include "door/dropfile.h"
#include "door/exitchain.h"
#include "door/output.h"
#include "door/showfile.h"
#include "door/startup.h"
#include "door/status.h"
#include "door/sysdir.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/halt.h"
#include <array>
#include <limits>

// ---------------------------------------------------------------------------------------------
// Text operations

static bool IsSmallLetter(char c) { return c >= 'a' && c <= 'z'; }
static bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

std::string ProperCase(std::string_view text) {
    std::string s(text);
    for (std::size_t i = 0; i < s.size(); i++) {
        bool startsWord = i == 0 || s[i - 1] == ' ' || s[i - 1] == '-';
        if (startsWord) {
            if (IsSmallLetter(s[i])) s[i] = char(s[i] - 'a' + 'A');
        } else if (IsCapital(s[i])) {
            s[i] = char(s[i] - 'A' + 'a');
        }
    }
    return s;
}

std::string UpperCaseText(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (IsSmallLetter(c)) c = char(c - 'a' + 'A');
    return s;
}

std::string TrimLeading(std::string_view text) {
    std::size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string TrimTrailing(std::string_view text) {
    std::size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::string IntToText(int32_t number) { return std::to_string(number); }

// Decimal conversion of a drop-file line: leading blanks skipped, an optional sign, then digits
// to the end. Anything else, or no digit at all, gives 0. A value beyond the field's range is
// held at the nearest end of it, so "99999" minutes is a long call rather than none at all.
int64_t DropFileNumber(std::string_view text, int64_t lowest, int64_t highest) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') i++;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return 0;
    int64_t value = 0;
    constexpr int64_t ceiling = int64_t(1) << 40;  // far above every field, far below overflow
    for (; i < text.size(); i++) {
        if (text[i] < '0' || text[i] > '9') return 0;
        if (value < ceiling) value = value * 10 + (text[i] - '0');
    }
    if (negative) value = -value;
    return value < lowest ? lowest : value > highest ? highest : value;
}

// Control characters (C0 and DEL) are taken out of the texts a drop file hands the door: they
// would reach the caller's terminal, the status bar and the wall files as commands.
std::string WithoutControlCharacters(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (uint8_t(c) >= 0x20 && uint8_t(c) != 0x7F) s += c;
    return s;
}

// ---------------------------------------------------------------------------------------------
// ValidDir

std::string ValidDir(std::string_view dir) {
    std::string target(dir);
    // One trailing separator goes; the root itself stays as it is.
    if (target.size() > 1 && target.back() == '/') target.pop_back();

    std::string remembered;
    if (DosGetCurrentDir(remembered) != 0) Halt(ExitDirError);

    if (!target.empty() && DosChangeDir(target) != 0) {
        DoorWriteLn(0, 15, 0, "A Directory Change error has occured trying to locate");
        DoorWriteLn(0, 10, 0, target);
        if (CallerInfo.DebugLog) Delay(2000);
        Halt(ExitDirError);
    }
    if (!target.empty() && DosChangeDir(remembered) != 0) Halt(ExitDirError);

    return target == "/" ? target : target + "/";
}

// ---------------------------------------------------------------------------------------------
// GetDorinfo

constexpr int DropFileLines = 12;

static void StorePort(std::string_view portLine) {
    static const char* const names[] = {"COM0", "COM1", "COM2", "COM3", "COM4"};
    for (int n = 0; n <= 4; n++) {
        if (portLine.find(names[n]) == std::string_view::npos) continue;
        if (n == 0) {
            CallerInfo.LocalMode = true;
        } else {
            CallerInfo.LocalMode = false;
            CallerInfo.ComPort = uint8_t(n - 1);
        }
        return;
    }
}

static std::string JoinedName(const std::string& first, const std::string& last) {
    return ProperCase(last.empty() ? first : first + " " + last);
}

static void StoreDropFile(const std::array<std::string, DropFileLines + 1>& line) {
    CallerInfo.BbsName = WithoutControlCharacters(UpperCaseText(line[1]));
    StorePort(line[4]);
    CallerInfo.BaudText = WithoutControlCharacters(line[5]);
    CallerInfo.UserFirstName = WithoutControlCharacters(line[7]);
    CallerInfo.UserLocation = WithoutControlCharacters(line[9]);
    CallerInfo.GraphicsMode = line[10] == "0" ? 0 : 1;
    CallerInfo.SecurityLevel = uint16_t(DropFileNumber(line[11], 0, 65535));
    CallerInfo.MinutesLeft = int16_t(DropFileNumber(line[12], std::numeric_limits<int16_t>::min(),
                                                    std::numeric_limits<int16_t>::max()));
    CallerInfo.SysopName = WithoutControlCharacters(JoinedName(line[2], line[3]));
    CallerInfo.UserName = WithoutControlCharacters(JoinedName(line[7], line[8]));
}

static void LogMessageName() {
    switch (CallerInfo.BbsType) {
    case BbsKind::RemoteAccess110:
        WriteDebugLog("Assigning Online Message Name for RA 1.1x");
        break;
    case BbsKind::RemoteAccess200:
        WriteDebugLog("Assigning Online Message Name for RA 2.00");
        break;
    case BbsKind::QuickBbs275:
        WriteDebugLog("Assigning Online Message Name for QBBS 2.75");
        break;
    case BbsKind::QuickBbs276:
        WriteDebugLog("Assigning Online Message Name for QBBS 2.76");
        break;
    case BbsKind::None:
        break;
    }
}

// The twelve lines of a DORINFO file into CallerInfo.
static void ReadDorinfo(const std::string& name) {
    WriteDebugLog("Searching For " + name);
    if (!FileExists(name)) {
        WriteDebugLog("Could not find " + name);
        Halt(ExitNoDropFile);
    }

    TextFile file;
    CheckIo(TextOpenRead(name, file));
    WriteDebugLog("Reading Dorinfo");
    std::array<std::string, DropFileLines + 1> line;  // 1-based; line[0] unused
    for (int n = 1; n <= DropFileLines; n++) {
        std::string raw;
        int error = TextReadLine(file, raw, MaxText);
        if (error != 0) {
            TextClose(file);
            CheckIo(error);
        }
        line[n] = TrimTrailing(TrimLeading(raw));
    }
    CheckIo(TextClose(file));
    StoreDropFile(line);
}

void GetDorinfo() {
    if (DropFile.Kind == DropFileKind::Dorinfo)
        ReadDorinfo(DropFile.Name);
    else
        StoreTakenDropFile();
    LogMessageName();
    GetSysDir();
    WriteDebugLog("Message name = ");
    WriteDebugLog("GetDorinfo completed successfully!");
    BuildStatusPages();
}
