#pragma once
// The end-to-end harness: starts build/skoriv or build/skorcfg in a pseudo-terminal (the sysop's
// terminal, 80x25) or with pipes, optionally with a socket pair as the caller's line, and reads
// what both screens show through our own console ANSI driver (independent_screen.h reads them
// with pyte as well).
//
//     DoorProcess p;
//     ASSERT_TRUE(Launch({.Program = BuildPath("skoriv"), .WorkDir = dir}, p));
//     ASSERT_TRUE(WaitForSysopText(p, "Main Menu", 5000)) << ScreenDump(p.Sysop);
//     SendSysopKeys(p, "q");
//     EXPECT_EQ(WaitForExit(p, 5000), 0);
//
// A DoorProcess still running when it goes out of scope is killed and reaped.
#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/screen.h"

struct LaunchOptions {
    std::string Program;           // BuildPath("skoriv") or BuildPath("skorcfg")
    std::string WorkDir;           // the program's current directory
    std::vector<std::string> Args; // the program's arguments after its name
    std::vector<std::string> Env;  // "NAME=value" added to a small clean environment
                                   // (PATH, HOME, TERM=xterm are kept)
    bool SysopPty = true;          // stdin/stdout/stderr on an 80x25 pseudo-terminal;
                                   // false: stdin a pipe (SendSysopKeys), stdout+stderr a pipe
    int SysopRows = ScreenRows;    // the pseudo-terminal's rows (80 columns always)
    bool LineSocket = false;       // a socket pair: the door's end inherited as fd 3
    bool LineIsStdio = false;      // the socket pair is the program's stdin+stdout
                                   // (stderr then goes to the sysop pipe/pty)
};

struct DoorProcess {
    pid_t Pid = -1;
    int SysopFd = -1;                    // pty master or our end of the stdout pipe
    int SysopInFd = -1;                  // where SendSysopKeys writes (pty master or stdin pipe)
    int LineFd = -1;                     // our end of the caller's line, or -1
    TextScreen Sysop;                    // the sysop's terminal as it shows: with a pty the
                                         // UTF-8 presentation decoded (DecodeUtf8 = true); with a
                                         // pipe the raw CP437 local stream
    TextScreen Caller;                   // the caller's terminal (CP437 + ANSI, same driver;
                                         // form feed clears it, as in a BBS terminal program)
    std::string SysopBytes, CallerBytes; // every byte received so far
    int ExitCode = -1;                   // after WaitForExit

    // Added by the harness.
    bool SysopPty = false; // SysopFd is a pty master (Launch)
    bool SysopEof = false; // the sysop side closed (Pump)
    bool LineEof = false;  // the caller's line closed on the door's side (Pump)
    bool Exited = false;   // the process was reaped (WaitForExit)
    std::string PtyName;   // the slave's path, to inspect its settings (Launch)

    DoorProcess();
    ~DoorProcess();
    DoorProcess(DoorProcess&& other) noexcept;
    DoorProcess& operator=(DoorProcess&& other) noexcept;
    DoorProcess(const DoorProcess&) = delete;
    DoorProcess& operator=(const DoorProcess&) = delete;
};

bool Launch(const LaunchOptions& options, DoorProcess& p);
void Pump(DoorProcess& p, int timeoutMs); // read what arrives into the screens
bool WaitForSysopText(DoorProcess& p, std::string_view cp437Text, int timeoutMs);
bool WaitForCallerText(DoorProcess& p, std::string_view cp437Text, int timeoutMs);
int Occurrences(std::string_view hay, std::string_view needle); // how often, overlaps counted
// Waits until the sysop's side has shown text at least count times (the local stream of a
// plain-text caller is plain text, so the bytes are searched).
bool WaitForCount(DoorProcess& p, std::string_view text, int count, int timeoutMs);
void SendSysopKeys(DoorProcess& p, std::string_view bytes);
void SendCallerKeys(DoorProcess& p, std::string_view bytes);
void CloseLine(DoorProcess& p);
int WaitForExit(DoorProcess& p, int timeoutMs); // exit code (128+signal if killed by one);
                                                // -1 on time-out, after killing it
bool ScreenContains(const TextScreen& s, std::string_view cp437Text);
int RowOf(const TextScreen& s, std::string_view cp437Text); // the first row showing it, or 0
std::string ScreenDump(const TextScreen& s);                // 25 rows as text, for failure messages
std::string MakeTempDir();                                  // a fresh directory under /tmp
void WriteFile(const std::string& path, std::string_view bytes);
std::string ReadFile(const std::string& path);
std::string CrLf(const std::vector<std::string>& lines); // the lines, each ended by CR LF
std::string BuildPath(std::string_view program);         // SKORIV_BUILD_DIR + "/" + program

struct NodeOptions {
    std::string Port = "COM0"; // DORINFO1.DEF line 4
    int Graphics = 1;          // line 10
    int Minutes = 60;          // line 12
    std::string FirstName = "Demo", LastName = "Caller";
    bool WriteConfig = true; // skoriv.cfg "Demo Sysop", "Demo BBS", "N", ""
    std::string PasswordWanted = "N", Password = "";
    bool WriteExitInfo = true; // a zeroed 2363-byte EXITINFO.BBS, name at offset 241
};
void WriteNodeFiles(const std::string& dir, const NodeOptions& options);

// ---- More than the common API ---------------------------------------------------------------

// Pumps until condition() holds (checked before each read) or the time is up; false on time-out
// or when both sides have closed without the condition holding.
bool WaitFor(DoorProcess& p, const std::function<bool()>& condition, int timeoutMs);
// Waits for raw bytes (escape sequences, say) among everything received on either side.
bool WaitForSysopBytes(DoorProcess& p, std::string_view bytes, int timeoutMs);
bool WaitForCallerBytes(DoorProcess& p, std::string_view bytes, int timeoutMs);
// The settings of the sysop's pseudo-terminal as the program left them (SysopPty only).
bool SysopTerminalSettings(const DoorProcess& p, termios& settings);
// A whole visit, on the caller's line or at the sysop's keyboard: past the title and the logo, one
// line in green on wall 1 without a handle, saved, then Q. Fails the test where a screen does not
// come; on the line, the main menu after the save must be sent once more.
void VisitAndWriteOnWallOne(DoorProcess& p, bool callerOnLine, const std::string& text,
                            int timeoutMs);
// Removes a directory tree made by MakeTempDir (the rest are removed at exit unless a test failed
// or SKORIV_KEEP_TEMP is set).
void RemoveTree(const std::string& dir);
