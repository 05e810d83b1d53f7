#pragma once
// Code page 437, the PC's character set, to and from Unicode: the one table behind the sysop's
// screen, the caller's UTF-8 line and the wall tool's pages.
#include <cstdint>
#include <string>

std::string CodePage437ToUtf8(uint8_t ch);
int Utf8ToCodePage437(uint32_t codePoint); // -1 when there is none
// Appends the UTF-8 form of a CP437 character (0x01-0x1F and 0x7F as their glyphs, 0 as a blank).
void AppendCodePage437Utf8(std::string& out, uint8_t ch);
// The Unicode code point of a CP437 character (0 maps to U+0020 for display).
uint32_t CodePage437ToUnicode(uint8_t ch);
