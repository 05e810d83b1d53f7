#pragma once
// Where a call's files lie and which drop file tells of it. The node directory holds one call:
// its drop file, EXITINFO.BBS and that record's backups. The door directory holds what every node
// shares: skoriv.cfg, the walls, the lock and the logs named by node. Without a command line both
// are the current directory and the drop file is DORINFO1.DEF.
//
// The drop file is looked for in the node directory, in any case of the name: DORINFOn.DEF for
// node n (1-9), DORINFO1.DEF, DOOR32.SYS, DOOR.SYS. DORINFO files are read by GetDorinfo as
// always; DOOR32.SYS and DOOR.SYS are read and checked by TakeDropFile, before anything is
// written, and stored into CallerInfo by GetDorinfo in DORINFO1.DEF's place.
#include "platform/serial.h"
#include <string>
#include <string_view>
#include <vector>

enum class DropFileKind { Dorinfo, Door32, DoorSys };

struct DropFileRecord {
    DropFileKind Kind = DropFileKind::Dorinfo; // TakeDropFile
    std::string NodeDir; // "" for the current directory, else ending in a separator (TakeDropFile)
    std::string Name = "dorinfo1.def"; // the drop file, NodeDir in front (TakeDropFile)
    std::vector<std::string> Lines;    // DOOR32.SYS or DOOR.SYS, [1] the first, trimmed; lines a
                                       // short DOOR.SYS lacks are empty (TakeDropFile)
    int Node = 1;              // -N, else the node number of DOOR32.SYS or DOOR.SYS (TakeDropFile)
    bool RemoteLine = false;   // DOOR32.SYS comm type 1 or 2 (TakeDropFile)
    LineHandle Handle = -1;    // the caller's line: -H, else DOOR32.SYS line 2 (TakeDropFile)
    bool Telnet = false;       // that line speaks telnet (TakeDropFile)
    bool Missing = false;      // no drop file in the node directory (TakeDropFile)
    std::string HostBbsName;   // skoriv.cfg's names, for the drop files without them
    std::string HostSysopName; // (SetHostNames)
    bool operator==(const DropFileRecord&) const = default;
};
extern DropFileRecord DropFile;

// Node directory, door directory (entered when -W names it, first; the logs then go there too)
// and the drop file, from the command line. A mistake in any of them ends the door through
// SetupMistake with ExitDirError (a directory that is there but cannot be used) or ExitNoDropFile
// (the drop file, or nothing at the path -D names); no drop file at all is left for
// RequireDropFile.
void TakeDropFile();
// No drop file in the node directory: the names looked for and where, on standard error and in
// the debug log, then ExitNoDropFile through the program's exit routine (so the error file has it).
void RequireDropFile();
void SetHostNames(std::string_view bbsName, std::string_view sysopName);
std::string NodeText();                       // the node number in two digits
std::string InNodeDir(std::string_view name); // a file of the node directory
// A drop file's text as the door keeps it, in CP437: a text that is valid UTF-8 with characters
// above ASCII (a board of today writes its names so) is converted, a character CP437 lacks
// becoming '?'; any other text is CP437 already and stays as it is.
std::string DropFileText(std::string_view raw);
// The next line of a drop file opened with TextOpenRead: CR LF, LF or CR alone ends it; its text
// is DropFileText's, cut to 255 characters. The result is TextReadLine's.
struct TextFile;
int ReadDropFileLine(TextFile& file, std::string& line);
// DOOR32.SYS or DOOR.SYS into CallerInfo, as GetDorinfo stores DORINFO1.DEF.
void StoreTakenDropFile();
// Puts the serial driver on the descriptor of -H or DOOR32.SYS for a remote call.
void TakeCallerLine();

// A set-up mistake: one line on standard error when the door has ended (the last screen stays
// readable on the sysop's terminal) and in the debug log. SetupMistake then halts with code;
// before the program's exit routine is in place, that end writes no error file.
void ReportSetupMistake(std::string_view message);
[[noreturn]] void SetupMistake(int code, std::string_view message);
// An end before the call begins whose exit code stays what it always was (skoriv.cfg missing,
// no line for a remote caller): reported as a set-up mistake, and entered in the error file too,
// so that the sysop finds it in the door directory. The caller halts.
void RecordSetupEnd(std::string_view message);
