#pragma once
// Shared by the start-up, the EXITINFO.BBS conversion and their tests.
#include <string>
#include <string_view>

// ProgramDir + "DEBUG" + LogNode + ".KZD".
std::string DebugLogName();
// Appends marker + date + "  " + time + "   " + message, cut to 255, and CR LF to the debug log
// when it is on. A log that cannot be opened, created or written is a run-time error with the
// DOS error number; DebugLogFailed is set first.
void WriteLogLine(std::string_view marker, std::string_view message);
extern bool DebugLogFailed; // a debug-log line could not be written (cleared by ResetDoorState)
// The directory part of a program path, ending in "/", cut to the width of ProgramDir.
std::string ProgramDirOf(std::string_view programPath);
