// Drop-file intake: DORINFO1.DEF (or the drop file TakeDropFile found) into CallerInfo, then
// the system-directory check and the status-bar pages.
//
//   GetDorinfo        reads the twelve lines and fills CallerInfo
#include "door/dorinfo.h"
#include "door/callerinfo.h"
#include "door/dropfile.h"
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

// ---------------------------------------------------------------------------------------------
// GetDorinfo

constexpr int DropFileLines = 12;

// The first of COM0 to COM4 found anywhere in the line wins. COM0 makes the call local and leaves
// ComPort as it was; a line with none of the names changes neither field.
static void StorePort(std::string_view portLine) {
    static const char* const names[] = {"COM0", "COM1", "COM2", "COM3", "COM4"};
    for (int n = 0; n <= 4; n++) {
        if (portLine.find(names[n]) == std::string_view::npos) continue;
        if (n == 0) {
            CallerInfo.LocalMode = true;
        } else {
            CallerInfo.LocalMode = false;
            // FOSSIL ports count from zero and this value goes into DX, so COM2 is stored as 1.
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
    // Only an exact "0" turns graphics off; an empty line counts as on.
    CallerInfo.GraphicsMode = line[10] == "0" ? 0 : 1;
    // The number is held in range before the cast, so 70000 is stored as 65535 instead of wrapping
    // to 4464.
    CallerInfo.SecurityLevel = uint16_t(DropFileNumber(line[11], 0, 65535));
    // Signed, so a negative number of minutes survives as such.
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
    // Checked before opening, so that a missing file ends with ExitNoDropFile and not through
    // CheckIo.
    if (!FileExists(name)) {
        WriteDebugLog("Could not find " + name);
        Halt(ExitNoDropFile);
    }

    TextFile file;
    CheckIo(TextOpenRead(name, file));
    WriteDebugLog("Reading Dorinfo");
    std::array<std::string, DropFileLines + 1> line; // 1-based; line[0] unused
    for (int n = 1; n <= DropFileLines; n++) {
        std::string raw;
        // The error is kept until the file is closed, because CheckIo may not return.
        int error = ReadDropFileLine(file, raw);
        if (error != 0) {
            TextClose(file);
            CheckIo(error);
        }
        line[n] = TrimTrailing(TrimLeading(raw));
    }
    CheckIo(TextClose(file));
    StoreDropFile(line);
}

// Needs TakeDropFile to have run: it sets Kind and Name. CheckDorinfo clears the lines it read, so
// a DORINFO file is read again from disk, while the other kinds are stored from DropFile.Lines.
void GetDorinfo() {
    if (DropFile.Kind == DropFileKind::Dorinfo)
        ReadDorinfo(DropFile.Name);
    else
        StoreTakenDropFile();
    // A caller's line handed over with -H (or on DOOR32.SYS's line 2) makes the call remote,
    // whatever port the drop file names.
    if (DropFile.Handle >= 0) CallerInfo.LocalMode = false;
    LogMessageName();
    GetSysDir();
    WriteDebugLog("Message name = ");
    WriteDebugLog("GetDorinfo completed successfully!");
    // Comes last, when CallerInfo holds the caller's details and GetSysDir has run.
    BuildStatusPages();
}
