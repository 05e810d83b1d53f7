#pragma once
// Small file operations: existence, erasing, the path separator, and the directory check.
#include <string>
#include <string_view>

bool FileExists(std::string_view name);
void DeleteIfExists(std::string_view name);
// path with the platform's separator after it (none after an empty path, no second one).
std::string WithTrailingSeparator(std::string_view path);
// Proves the directory exists (halting with ExitDirError when it does not) and returns it
// ending in one "/".
std::string ValidDir(std::string_view dir);
