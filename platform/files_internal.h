#pragma once
// What the portable file services (platform/fileservices.cpp) ask of the host's own files.cpp.
#include <string>
#include <string_view>

// The entry of the directory dir (a directory part as given, "" the current directory) that
// last names, in any ASCII case: the name itself when it exists as it stands, else the first in
// byte order of those that differ only in case. false when there is none.
bool FindEntryOfAnyCase(const std::string& dir, std::string_view last, std::string& entry);
// The running executable's path, as the system knows it; empty when it cannot tell.
std::string HostExecutablePath();
