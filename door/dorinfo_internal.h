#pragma once
// What only the drop-file intake and its tests need.
#include <cstdint>
#include <string>
#include <string_view>

// Decimal number of a drop-file line, held within [lowest, highest]; not a number gives 0.
int64_t DropFileNumber(std::string_view text, int64_t lowest, int64_t highest);
// The text without C0 control characters and DEL.
std::string WithoutControlCharacters(std::string_view text);
