// Placeholder: a local ANSI caller.
#include "door/dorinfo.h"
#include "door/callerinfo.h"
void GetDorinfo() { CallerInfo.GraphicsMode = 1; CallerInfo.MinutesLeft = 60; }
std::string ProperCase(std::string_view t) { return std::string(t); }
std::string UpperCaseText(std::string_view t) {
    std::string s(t);
    for (char& c : s) if (c >= 'a' && c <= 'z') c = char(c - 32);
    return s;
}
std::string TrimLeading(std::string_view t) { return std::string(t); }
std::string TrimTrailing(std::string_view t) { return std::string(t); }
std::string IntToText(int32_t n) { return std::to_string(n); }
std::string ValidDir(std::string_view d) { return std::string(d) + "/"; }
