#pragma once
// The in-memory local screen read as text, for tests: rows of CP437 characters and attributes.
#include "platform/screen.h"
#include <cstdint>
#include <string>
#include <string_view>

std::string Row(int row);                // the 80 characters of row 1..25
std::string ScreenText();                // the 25 rows, each followed by "\n"
bool ScreenShows(std::string_view text); // text stands within one row
uint8_t CharAt(ScreenPosition at); // the character and the attribute of the cell at {row, column}
uint8_t AttrAt(ScreenPosition at);
