#pragma once
// The door's command line, in the manner of today's door kits: the node number, the drop file or
// node directory, the caller's line as an inherited descriptor, telnet on or off, the door
// directory, the caller's character set. Every option is one entry of the table in cmdline.cpp
// and a small handler.
#include "door/exitcodes.h"
#include "platform/serial.h"
#include <string>

enum class TelnetChoice { AsTheLineSays, On, Off };

struct CommandLineRecord {
    int Node = 0;           // -N, --node: 1-99; 0 when not given
    std::string DropPath;   // -D, --dropfile: the drop file or the node directory
    LineHandle Handle = -1; // -H, --handle: the caller's line; -1 when not given
    TelnetChoice Telnet = TelnetChoice::AsTheLineSays; // --telnet, --no-telnet
    std::string DoorDir;        // -W, --door-dir: empty for the current directory
    std::string Charset;        // --charset: cp437, utf8 or auto; empty when not given
    bool HelpWanted = false;    // --help
    bool VersionWanted = false; // --version
    bool operator==(const CommandLineRecord&) const = default;
};
extern CommandLineRecord CommandLine; // set by ReadCommandLine only

// Reads the program's arguments into CommandLine. Returns -1 when the door is to run, otherwise
// the exit code to end with at once: 0 after --help or --version (their text on standard
// output), ExitUsage after a mistake (one line naming it and the usage on standard error).
// Nothing else is done, read or written.
int ReadCommandLine(int argc, const char* const* argv);
std::string UsageText();
