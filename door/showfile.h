#pragma once
// File display with embedded control codes, page prompts and stop keys; small file operations.
#include <cstdint>
#include <string>
#include <string_view>

void ShowFile(uint8_t textColor, uint8_t pauseMode, uint8_t promptColor, std::string_view fileName,
              std::string_view path);
bool FileExists(std::string_view name);
void DeleteIfExists(std::string_view name);
std::string AddBackslash(std::string_view path);  // the path separator is "/"
