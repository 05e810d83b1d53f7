#pragma once
// Shared by the start-up and its tests.
#include <string>
#include <string_view>

// The directory part of a program path, ending in "/", cut to the width of ProgramDir.
std::string ProgramDirOf(std::string_view programPath);
