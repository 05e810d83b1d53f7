#pragma once
// Shared by the exit chain and its tests.
#include <string>
#include <string_view>

// ProgramDir + LogBaseName + LogNode + extension (".ERR" or ".LOG").
std::string ErrorFileName(std::string_view extension);
// Appends entry to an error file, with the two header lines first when the file is new. A file
// that can be neither appended to nor created is left alone: the end goes on without its entry.
// Returns whether the entry was written.
bool AppendErrorEntry(std::string_view extension, std::string_view entry);
// The 18 lines of the closing panel, as characters only (each 73 long).
std::string ExitPanelLine(int line);
