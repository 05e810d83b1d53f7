#pragma once
// The debug log (KZ_DEBUG=ON) and the date and time texts the logs use.
#include <string>
#include <string_view>

void WriteDebugLog(std::string_view message);
std::string DateText(); // MM-DD-YY
std::string TimeText(); // HH:MM:SS

// ProgramDir + "DEBUG" + LogNode + ".KZD".
std::string DebugLogName();
// Appends marker + date + "  " + time + "   " + message, cut to 255, and CR LF to the debug log
// when it is on. A log that cannot be opened, created or written is named on standard error when
// the door ends, and the log is switched off (DebugLogFailed set): the door goes on without it.
// A link in the log's place is not followed: the line is dropped and the link told once on
// standard error at the end.
void WriteLogLine(std::string_view marker, std::string_view message);
extern bool DebugLogFailed; // a debug-log line could not be written (cleared by ResetDoorState)
