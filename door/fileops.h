#pragma once
// Small file operations: existence, erasing, the path separator, and the directory check.
#include "platform/paths.h" // WithTrailingSeparator: the host's separator after a path
#include <string>
#include <string_view>

bool FileExists(std::string_view name);
void DeleteIfExists(std::string_view name);
// Proves the directory exists (halting with ExitDirError when it does not) and returns it
// ending in one separator.
std::string ValidDir(std::string_view dir);
