// The node directory, the door directory and the drop file of the call.
//
//   directories   NodeDirFromPath, EnterDoorDir
//   finding       FindDropFile (DORINFOn.DEF, DORINFO1.DEF, DOOR32.SYS, DOOR.SYS)
//   reading       ReadDropLines, CheckDoor32, CheckDoorSys
//   storing       StoreTakenDropFile
//   the line      TakeCallerLine
//   mistakes      ReportSetupMistake, SetupMistake
#include "door/dropfile.h"
#include "door/callerinfo.h"
#include "door/cmdline.h"
#include "door/errorfiles.h"
#include "door/exitcodes.h"
#include "door/fileops.h"
#include "door/log.h"
#include "door/output.h"
#include "door/text.h"
#include "platform/charset.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/halt.h"
#include "platform/serial.h"
#include "platform/shortstring.h"
#include <cstdio>
#include <limits>

// Works out where a call's files lie, which drop file describes it and, for DOOR32.SYS and
// DOOR.SYS, whether its lines can be used. TakeDropFile comes first: it clears the shared DropFile
// record, settles the directories, picks the file and checks its lines. SetHostNames must follow
// it, since names given earlier would be wiped. StoreTakenDropFile then copies the kept lines into
// CallerInfo, and TakeCallerLine goes last because it needs the local mode and port stored there.
// Problems found on the way end in SetupMistake, which does not return.
DropFileRecord DropFile;

namespace {

constexpr int Door32Lines = 11;
constexpr int DoorSysLines = 52;
constexpr int DoorSysLeast = 20; // the shortest DOOR.SYS boards write still has the graphics line

// The sign is dropped before the empty test, so a lone "-" is refused just as an empty line is.
bool IsWholeNumber(std::string_view text, bool signAllowed) {
    if (signAllowed && !text.empty() && (text[0] == '-' || text[0] == '+')) text.remove_prefix(1);
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// Within [lowest, highest] as a whole number, or -1.
long NumberIn(std::string_view text, long lowest, long highest) {
    // Nine digits stay below 1,000,000,000 and fit a 32-bit long, so std::stol cannot throw on
    // overflow. Longer text is refused even when it is mostly leading zeros. As -1 means failure,
    // lowest must not be negative.
    if (!IsWholeNumber(text, false) || text.size() > 9) return -1;
    long value = std::stol(std::string(text));
    return value < lowest || value > highest ? -1 : value;
}

std::string Quoted(std::string_view text) {
    // Control characters are taken out because the message goes to the local screen, where an
    // escape byte from a damaged drop file would act as a command.
    return "\"" + WithoutControlCharacters(text) + "\"";
}

// The kind of drop file a name is: DOOR32.SYS, DOOR.SYS, or else DORINFO1.DEF's layout.
DropFileKind KindByName(std::string_view path) {
    std::string name = UpperCaseText(PathNamePart(path));
    if (name == "DOOR32.SYS") return DropFileKind::Door32;
    if (name == "DOOR.SYS") return DropFileKind::DoorSys;
    return DropFileKind::Dorinfo;
}

// ---------------------------------------------------------------------------------------------
// Directories

// The directory a missing -D path names: the path itself when it ends in a separator, else the
// directory that was to hold the drop file.
std::string NodeDirOf(const std::string& path, bool directoryMeant) {
    return directoryMeant ? path : std::string(PathDirectoryPart(path));
}

// A directory the door can enter and come back from.
bool DirectoryUsable(const std::string& dir, const std::string& back) {
    // Coming back matters as much as entering: a relative door directory is still to be resolved
    // from the starting directory.
    if (DosChangeDir(dir) != 0) return false;
    return DosChangeDir(back) == 0;
}

// -D as a path: a directory is the node directory; anything else is the drop file itself, in
// the node directory that holds it. Nothing at that path is a drop file not found (ExitNoDropFile),
// whether a file or a directory was meant; a node directory that is there but cannot be used is a
// directory error. back is the directory the door works in.
void NodeDirFromPath(const std::string& cwd, const std::string& back, std::string& named) {
    std::string path = CommandLine.DropPath;
    if (!IsAbsolutePath(path)) path = JoinPath(cwd, path);
    bool directoryMeant = EndsWithSeparator(path);
    DosFindInfo info;
    int err = DosFindFirst(path, info);
    if (err != 0 && directoryMeant) {
        // "file/": the file is there, but it is no directory.
        std::string bare(WithoutTrailingSeparators(path));
        DosFindInfo plain;
        if (DosFindFirst(bare, plain) == 0 && !plain.IsDirectory) err = 0;
    }
    if (err == 0 && info.IsDirectory && KindByName(path) != DropFileKind::Dorinfo) {
        SetupMistake(ExitNoDropFile, "the drop file " + path + " is a directory");
    } else if (err == 0 && info.IsDirectory) {
        DropFile.NodeDir = WithTrailingSeparator(path);
    } else if (err == 0 && directoryMeant) {
        SetupMistake(ExitDirError, "the node directory " + path + " is not a directory");
    } else if (err == 0) {
        named = path;
        DropFile.NodeDir = PathDirectoryPart(path);
    } else if (directoryMeant || err == DosPathNotFound) {
        SetupMistake(ExitNoDropFile, "the node directory " + NodeDirOf(path, directoryMeant) +
                                         " given with -D does not exist: give -D the directory "
                                         "the board writes the drop file in");
    } else {
        SetupMistake(ExitNoDropFile, "the drop file " + path +
                                         " given with -D does not exist: give -D the drop file "
                                         "the board writes, or its directory");
    }
    if (!DirectoryUsable(DropFile.NodeDir, back))
        SetupMistake(ExitDirError, "the node directory " + DropFile.NodeDir +
                                       " cannot be read: let the door's user " + ProcessUserName() +
                                       " read and enter it");
}

void EnterDoorDir() {
    const std::string& dir = CommandLine.DoorDir;
    DosFindInfo info;
    int err = DosFindFirst(dir, info);
    if (err == 0 && !info.IsDirectory)
        SetupMistake(ExitDirError, "the door directory " + dir +
                                       " given with -W is not a directory: give -W the directory "
                                       "that holds skoriv.cfg and the walls");
    if (err != 0)
        SetupMistake(ExitDirError, "the door directory " + dir +
                                       " given with -W does not exist: give -W the directory "
                                       "that holds skoriv.cfg and the walls");
    if (DosChangeDir(dir) != 0)
        SetupMistake(ExitDirError, "the door directory " + dir +
                                       " cannot be entered: let the door's user " +
                                       ProcessUserName() + " enter it");
    // The error and debug logs lie in the door directory, named by node.
    CallerInfo.ProgramDir = CurrentDirectoryPath;
}

// ---------------------------------------------------------------------------------------------
// Finding

std::vector<std::string> DropFileCandidates() {
    std::vector<std::string> candidates;
    if (DropFile.Node <= 9)
        candidates.push_back("dorinfo" + std::to_string(DropFile.Node) + ".def");
    if (DropFile.Node != 1) candidates.push_back("dorinfo1.def");
    candidates.push_back("door32.sys");
    candidates.push_back("door.sys");
    return candidates;
}

// The drop file by the name it has on disk, so that every message names it as the sysop sees it.
void FindDropFile() {
    for (const std::string& name : DropFileCandidates()) {
        DosFindInfo info;
        if (DosFindFirst(DropFile.NodeDir + name, info) != 0) continue;
        // A directory in DORINFO's place is left to GetDorinfo, which fails on it as it always
        // did; one in the place of the newer drop files is refused here.
        if (info.IsDirectory && KindByName(name) != DropFileKind::Dorinfo)
            SetupMistake(ExitNoDropFile,
                         "the drop file " + DropFile.NodeDir + info.Name + " is a directory");
        DropFile.Name = DropFile.NodeDir + info.Name;
        DropFile.Kind = KindByName(name);
        return;
    }
    // None there: the door ends on it once its exit routine is in place (RequireDropFile).
    DropFile.Name = DropFile.NodeDir + "dorinfo1.def";
    DropFile.Kind = DropFileKind::Dorinfo;
    DropFile.Missing = true;
}

// ---------------------------------------------------------------------------------------------
// Reading

// What line handle fd is when it cannot be the caller's line, or "". Descriptor 0 is the line
// with standard output.
std::string NotALine(LineHandle fd) {
    std::string what = SerialNotALine(fd);
    if (what.empty() && fd == 0 && !(what = SerialNotALine(1)).empty())
        return "standard input and output, of which standard output is " + what;
    return what;
}

[[noreturn]] void BadDropFile(const std::string& problem) {
    SetupMistake(ExitNoDropFile, "drop file " + DropFile.Name + ": " + problem);
}

// Up to most lines of the drop file, trimmed as DORINFO1.DEF's are; returns how many it has.
int ReadDropLines(int most) {
    DosFindInfo info;
    if (DosFindFirst(DropFile.Name, info) == 0 && info.IsDirectory) BadDropFile("is a directory");
    TextFile file;
    int err = TextOpenRead(DropFile.Name, file);
    if (err != 0) BadDropFile("cannot be read (" + ErrorText(err) + ")");
    DropFile.Lines.assign(std::size_t(most) + 1, std::string());
    int count = 0;
    while (count < most && !TextEof(file)) {
        std::string raw;
        err = ReadDropFileLine(file, raw);
        if (err != 0) {
            TextClose(file);
            BadDropFile("cannot be read (" + ErrorText(err) + ")");
        }
        if (raw.find('\0') != std::string::npos) {
            TextClose(file);
            BadDropFile("is not a text file: name the board's drop file (DORINFO1.DEF, "
                        "DOOR32.SYS or DOOR.SYS) with -D, or its directory");
        }
        DropFile.Lines[std::size_t(++count)] = TrimTrailing(TrimLeading(raw));
    }
    TextClose(file);
    if (count == 0) BadDropFile("is empty: the board wrote nothing into it");
    return count;
}

const std::string& Line(int n) {
    return DropFile.Lines[std::size_t(n)];
}

// Checks the form and not the size: a security level of 70000 passes here and is held to 65535
// when it is stored.
void CheckNumber(int n, const char* what, bool signAllowed) {
    if (!IsWholeNumber(Line(n), signAllowed))
        BadDropFile(std::string(what) + " " + Quoted(Line(n)) + " on line " + std::to_string(n) +
                    " is not a number");
}

// The node number on line n, unless -N gave one.
void TakeNodeLine(int n) {
    // With -N given the line is not even checked, so a bad node number in the file does no harm
    // then.
    if (CommandLine.Node != 0) return;
    long node = NumberIn(Line(n), 1, 99);
    if (node < 0)
        BadDropFile("node number " + Quoted(Line(n)) + " on line " + std::to_string(n) +
                    " is not 1 to 99");
    DropFile.Node = int(node);
}

void CheckDoor32() {
    int count = ReadDropLines(Door32Lines);
    if (count < Door32Lines)
        BadDropFile("has " + std::to_string(count) + " lines of the 11 DOOR32.SYS has");
    long type = NumberIn(Line(1), 0, 2);
    if (type < 0) BadDropFile("comm type " + Quoted(Line(1)) + " on line 1 is not 0, 1 or 2");
    // With -H, line 2 is not used: boards write -1 or nothing there for a local call.
    if (CommandLine.Handle < 0) CheckNumber(2, "handle", false);
    CheckNumber(8, "security level", false);
    CheckNumber(9, "time left", true);
    if (NumberIn(Line(10), 0, 4) < 0)
        BadDropFile("emulation " + Quoted(Line(10)) + " on line 10 is not 0 to 4");
    TakeNodeLine(11);

    // -H is the caller's line whatever the comm type says.
    DropFile.RemoteLine = type != 0 || CommandLine.Handle >= 0;
    if (DropFile.RemoteLine && CommandLine.Handle < 0) {
        long handle = NumberIn(Line(2), 0, long(LineHandleLargest));
        if (handle < 0 || !SerialDescriptorIsOpen(LineHandle(handle)))
            BadDropFile("handle " + Quoted(Line(2)) + " on line 2 is not an open " +
                        LineHandleWord);
        if (std::string what = NotALine(LineHandle(handle)); !what.empty())
            BadDropFile("handle " + Quoted(Line(2)) + " on line 2 is " + what +
                        ": the board must hand over " + LineKinds);
        DropFile.Handle = LineHandle(handle);
    }
    // Some boards hand over the raw telnet socket: telnet is on for it unless switched off.
    DropFile.Telnet = CommandLine.Telnet == TelnetChoice::On ||
                      (type == 2 && CommandLine.Telnet == TelnetChoice::AsTheLineSays);
}

// The twelve lines of DORINFO1.DEF. A shorter file would give a call without a caller's name or
// minutes; a binary file is no drop file at all (EXITINFO.BBS named in its place, say).
constexpr int DorinfoLines = 12;
const char* const DorinfoLineNames[DorinfoLines + 1] = {"",
                                                        "the BBS's name",
                                                        "the sysop's first name",
                                                        "the sysop's last name",
                                                        "the caller's port",
                                                        "the speed",
                                                        "line 6",
                                                        "the caller's first name",
                                                        "the caller's last name",
                                                        "the caller's location",
                                                        "graphics",
                                                        "the security level",
                                                        "the minutes left"};

void CheckDorinfo() {
    DosFindInfo info;
    // A directory in DORINFO's place is left to GetDorinfo, which fails on it as it always did.
    if (DosFindFirst(DropFile.Name, info) != 0 || info.IsDirectory) return;
    // One that cannot be opened is GetDorinfo's run-time error, as it always was.
    TextFile probe;
    if (TextOpenRead(DropFile.Name, probe) != 0) return;
    TextClose(probe);
    int count = ReadDropLines(DorinfoLines);
    if (count < DorinfoLines)
        BadDropFile("has " + std::to_string(count) + " of the 12 lines of DORINFO1.DEF: line " +
                    std::to_string(count + 1) + " (" + DorinfoLineNames[count + 1] +
                    ") is missing; the board must write all twelve");
    // Minutes that are no number would end the call at once as a time limit.
    CheckNumber(12, "minutes left", true);
    DropFile.Lines.clear();
}

void CheckDoorSys() {
    int count = ReadDropLines(DoorSysLines);
    if (count < DoorSysLeast)
        BadDropFile("has " + std::to_string(count) + " lines; DOOR.SYS has at least " +
                    std::to_string(DoorSysLeast));
    TakeNodeLine(4);
    CheckNumber(15, "security level", false);
    CheckNumber(19, "time left", true);
    std::string graphics = UpperCaseText(Line(20));
    if (graphics != "GR" && graphics != "NG" && graphics != "7E")
        BadDropFile("graphics " + Quoted(Line(20)) + " on line 20 is not GR, NG or 7E");
    // DOOR.SYS has no comm type to go by, so telnet needs an explicit request. Its descriptor can
    // come only from -H.
    DropFile.Telnet = CommandLine.Telnet == TelnetChoice::On;
}

// ---------------------------------------------------------------------------------------------
// Storing

// A full name as DORINFO1.DEF's first and last name lines give it.
void StoreName(std::string_view name) {
    // "JOHN  SMITH" splits at the first space into "JOHN" and "SMITH", the extra space trimmed,
    // and is joined again with one. A single name gets no trailing space. The first name keeps the
    // file's letter case; the full name goes through ProperCase.
    std::string first(name), last;
    std::size_t space = first.find(' ');
    if (space != std::string::npos) {
        last = TrimLeading(first.substr(space + 1));
        first.resize(space);
    }
    CallerInfo.UserFirstName = WithoutControlCharacters(first);
    CallerInfo.UserName =
        WithoutControlCharacters(ProperCase(last.empty() ? first : first + " " + last));
}

int16_t MinutesOf(std::string_view text) {
    // The limits are applied before the cast: 40000 becomes 32767, where a bare cast would wrap to
    // a negative time.
    return int16_t(DropFileNumber(text, std::numeric_limits<int16_t>::min(),
                                  std::numeric_limits<int16_t>::max()));
}

// DORINFO1.DEF's COM port: COM0 a local call, COM1 to COM4 a remote one on that port.
void StorePortLine(std::string_view portLine) {
    // Ports are stored from zero, so "COM2:" gives ComPort 1 and a remote call. When no name
    // matches, LocalMode and ComPort keep their earlier values.
    for (int n = 0; n <= 4; n++) {
        if (portLine.find("COM" + std::to_string(n)) == std::string_view::npos) continue;
        CallerInfo.LocalMode = n == 0;
        if (n != 0) CallerInfo.ComPort = uint8_t(n - 1);
        return;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------

std::string DropFileText(std::string_view raw) {
    std::string cp437;
    bool aboveAscii = false;
    Utf8Decoder decoder;
    for (char c : raw) {
        const uint8_t byte = uint8_t(c);
        // A character broken off, or a byte no character starts with: no UTF-8.
        if (decoder.Left != 0 && (byte & 0xC0) != 0x80) return std::string(raw);
        const int32_t code = Utf8Feed(decoder, byte);
        if (code == Utf8Malformed) return std::string(raw);
        if (code == Utf8Incomplete) continue;
        if (code < 0x80) {
            cp437 += char(code);
            continue;
        }
        aboveAscii = true;
        const int ch = Utf8KeyFromCodePoint(uint32_t(code));
        cp437 += ch < 0 ? '?' : char(ch);
    }
    if (decoder.Left != 0 || !aboveAscii) return std::string(raw);
    return cp437;
}

int ReadDropFileLine(TextFile& file, std::string& line) {
    file.AnyLineEnd = true;
    // Room for 255 characters of UTF-8, converted before the cut.
    const int err = TextReadLine(file, line, 4 * MaxText);
    line = CutText(DropFileText(line));
    return err;
}

std::string NodeText() {
    // Two digits and the closing zero; the remainder by 100 keeps the number from outgrowing them.
    // Node 5 gives "05".
    char text[3];
    std::snprintf(text, sizeof text, "%02u", unsigned(DropFile.Node) % 100);
    return text;
}

std::string InNodeDir(std::string_view name) {
    return DropFile.NodeDir + std::string(name);
}

void SetHostNames(std::string_view bbsName, std::string_view sysopName) {
    DropFile.HostBbsName = bbsName;
    DropFile.HostSysopName = sysopName;
}

void TakeDropFile() {
    DropFile = DropFileRecord();
    if (CommandLine.Node != 0) DropFile.Node = CommandLine.Node;
    CallerInfo.LogNode = NodeText();
    DropFile.Handle = CommandLine.Handle;

    std::string cwd;
    if (DosGetCurrentDir(cwd) != 0) SetupMistake(ExitDirError, "the current directory is gone");
    // The door directory first: the debug log of a mistake in -D lies there.
    if (!CommandLine.DoorDir.empty()) EnterDoorDir();
    std::string here = cwd;
    if (!CommandLine.DoorDir.empty() && DosGetCurrentDir(here) != 0)
        SetupMistake(ExitDirError, "the door directory " + CommandLine.DoorDir + " is gone");
    std::string named;
    if (!CommandLine.DropPath.empty())
        NodeDirFromPath(cwd, here, named);
    else if (!CommandLine.DoorDir.empty())
        DropFile.NodeDir = WithTrailingSeparator(cwd); // the door directory became the current one

    if (named.empty()) {
        FindDropFile();
    } else {
        DropFile.Name = named;
        DropFile.Kind = KindByName(named);
    }
    if (DropFile.Kind == DropFileKind::Door32) CheckDoor32();
    if (DropFile.Kind == DropFileKind::DoorSys) CheckDoorSys();
    if (DropFile.Kind == DropFileKind::Dorinfo) {
        if (!DropFile.Missing) CheckDorinfo();
        DropFile.Telnet = CommandLine.Telnet == TelnetChoice::On;
    }
    CallerInfo.LogNode = NodeText();
    if (CommandLine.Handle >= 0) {
        if (std::string what = NotALine(CommandLine.Handle); !what.empty())
            SetupMistake(ExitNoDropFile, "the caller's line, " + std::string(LineHandleWord) + " " +
                                             std::to_string(CommandLine.Handle) +
                                             " given with -H, is " + what + ": give -H " +
                                             LineKinds);
    }
}

void RequireDropFile() {
    if (!DropFile.Missing) return;
    std::string names;
    for (const std::string& name : DropFileCandidates())
        names += (names.empty() ? "" : ", ") + UpperCaseText(name);
    std::string dir = DropFile.NodeDir.empty() ? std::string() : DropFile.NodeDir;
    if (dir.empty()) (void)DosGetCurrentDir(dir); // for the message only: empty when unknown
    if (dir.empty()) dir = PathSeparator;
    WriteDebugLog("Could not find " + DropFile.Name);
    ReportSetupMistake("no drop file in the node directory " + WithTrailingSeparator(dir) +
                       " (looked for " + names +
                       ", in any case): have the board write it there, or name it with -D");
    Halt(ExitNoDropFile);
}

void StoreTakenDropFile() {
    // Works from the lines TakeDropFile kept, without opening the file again. The kind must be
    // Door32 or DoorSys: for Dorinfo no lines are kept and Line would index past the end.
    CallerInfo.BbsName = WithoutControlCharacters(UpperCaseText(DropFile.HostBbsName));
    CallerInfo.SysopName = WithoutControlCharacters(ProperCase(DropFile.HostSysopName));
    CallerInfo.ComPort = 0;
    if (DropFile.Kind == DropFileKind::Door32) {
        WriteDebugLog("Reading Door32.Sys");
        StoreName(Line(6).empty() ? Line(7) : Line(6));
        CallerInfo.UserLocation = "";
        CallerInfo.BaudText = WithoutControlCharacters(Line(3));
        CallerInfo.SecurityLevel = uint16_t(DropFileNumber(Line(8), 0, 65535));
        CallerInfo.MinutesLeft = MinutesOf(Line(9));
        CallerInfo.GraphicsMode = Line(10) == "0" ? 0 : 1;
        CallerInfo.LocalMode = !DropFile.RemoteLine;
        return;
    }
    WriteDebugLog("Reading Door.Sys");
    StorePortLine(Line(1));
    CallerInfo.BaudText = WithoutControlCharacters(Line(2));
    StoreName(Line(10).empty() ? Line(36) : Line(10));
    CallerInfo.UserLocation = WithoutControlCharacters(Line(11));
    CallerInfo.SecurityLevel = uint16_t(DropFileNumber(Line(15), 0, 65535));
    CallerInfo.MinutesLeft = MinutesOf(Line(19));
    CallerInfo.GraphicsMode = UpperCaseText(Line(20)) == "GR" ? 1 : 0;
    if (!Line(35).empty()) CallerInfo.SysopName = WithoutControlCharacters(ProperCase(Line(35)));
}

void TakeCallerLine() {
    if (CallerInfo.LocalMode) return;
    if (DropFile.Handle < 0) {
        // The line FOSSIL names for the caller's port is no line: refused before the call.
        std::string refusal = SerialLineRefusal(CallerInfo.ComPort);
        if (!refusal.empty()) SetupMistake(ExitNoDropFile, refusal);
        return;
    }
    WriteDebugLog("Caller's line: " + std::string(LineHandleWord) + " " +
                  std::to_string(DropFile.Handle) + (DropFile.Telnet ? " (telnet)" : ""));
    SerialUseDescriptor(CallerInfo.ComPort, DropFile.Handle, DropFile.Telnet);
}

void ReportSetupMistake(std::string_view message) {
    ConsoleReportAtStop(message);
    // A debug log that has already failed is not tried again, so the report itself does not run
    // into the same failure.
    if (CallerInfo.DebugLog && !DebugLogFailed) WriteDebugLog(message);
}

void RecordSetupEnd(std::string_view message) {
    ReportSetupMistake(message);
    AppendErrorEntry(".ERR", ErrorEntryStamp() + std::string(message) + "\r\n\r\n");
}

void SetupMistake(int code, std::string_view message) {
    // Shown and recorded before Halt, since nothing after Halt runs here.
    LocalStreamWrite(std::string(message) + "\r\n");
    ReportSetupMistake(message);
    Halt(code);
}
