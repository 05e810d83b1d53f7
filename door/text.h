#pragma once
// The small text operations the whole door uses. Depends on nothing of the door.
#include <cstdint>
#include <string>
#include <string_view>

std::string ProperCase(std::string_view text);
std::string UpperCaseText(std::string_view text);
std::string TrimLeading(std::string_view text);
std::string TrimTrailing(std::string_view text);
std::string IntToText(int32_t number);
