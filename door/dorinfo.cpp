// Drop-file intake: DORINFO1.DEF into CallerInfo, then the system-directory check and the
// status-bar pages.
//
//   numbers           DropFileNumber (decimal, clamped to the field's range)
//   GetDorinfo        reads the twelve lines and fills CallerInfo
#include "door/dorinfo.h"
#include "door/callerinfo.h"
#include "door/dorinfo_internal.h"
#include "door/exitcodes.h"
#include "door/fileops.h"
#include "door/log.h"
#include "door/output.h"
#include "door/status.h"
#include "door/sysdir.h"
#include "door/text.h"
#include "platform/files.h"
#include "platform/halt.h"
#include <array>
#include <limits>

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

void GetDorinfo() {
    const std::string name = "dorinfo1.def";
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
    LogMessageName();
    GetSysDir();
    WriteDebugLog("Message name = ");
    WriteDebugLog("GetDorinfo completed successfully!");
    BuildStatusPages();
}
