#pragma once
// The error files beside the program and the texts of the error numbers they record.
#include <string>
#include <string_view>

// ProgramDir + LogBaseName + LogNode + extension (".ERR" or ".LOG").
std::string ErrorFileName(std::string_view extension);
// Appends entry to an error file, with the two header lines first when the file is new. A file
// that can be neither appended to nor created is left alone: the end goes on without its entry.
// A link in its place is never followed, and is told once on standard error at the end.
// Returns whether the entry was written.
bool AppendErrorEntry(std::string_view extension, std::string_view entry);
// An event the door went on after (a wall entry not saved, a link refused, a record put back),
// as one stamped entry in the .LOG file beside the program.
void LogDoorEvent(std::string_view what);
// "DOS ERROR : File not found" and the like.
std::string ErrorText(int number);
// " ! MM-DD-YY  HH:MM:SS   ", the start of a stamped entry.
std::string ErrorEntryStamp();
