#pragma once
// Drop-file intake: DORINFO1.DEF into CallerInfo; the small text operations and ValidDir.
#include <cstdint>
#include <string>
#include <string_view>

void GetDorinfo();
std::string ProperCase(std::string_view text);
std::string UpperCaseText(std::string_view text);
std::string TrimLeading(std::string_view text);
std::string TrimTrailing(std::string_view text);
std::string IntToText(int32_t number);
std::string ValidDir(std::string_view dir);
