#pragma once
// What only the walls module and its tests use.
#include <cstdint>
#include <string_view>

// Puts wall's line into the wall list, replacing the list whole; 0 or the DOS error.
int AddToWallList(uint8_t wall, std::string_view line);
