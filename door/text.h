#pragma once
// The small text operations the whole door uses, the drop files' numbers and texts among them.
// Depends on nothing of the door.
#include <cstdint>
#include <string>
#include <string_view>

std::string ProperCase(std::string_view text);
std::string UpperCaseText(std::string_view text);
std::string TrimLeading(std::string_view text);
std::string TrimTrailing(std::string_view text);
std::string IntToText(int32_t number);
// Decimal number of a drop-file line, held within [lowest, highest]; not a number gives 0.
int64_t DropFileNumber(std::string_view text, int64_t lowest, int64_t highest);
// The text without C0 control characters and DEL.
std::string WithoutControlCharacters(std::string_view text);
