#pragma once
// Shared by the start-up and its tests.
#include <string>
#include <string_view>

// The directory part of a program path, ending in "/", whole however long it is.
std::string ProgramDirOf(std::string_view programPath);
