#pragma once
// ASCII case, for DOS names, settings and keys: only a-z and A-Z change; every other byte, the
// upper half of code page 437 included, stays as it is. And the search for the next control
// character in a text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

constexpr char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}
constexpr uint8_t AsciiUpper(uint8_t c) {
    return uint8_t(AsciiUpper(char(c)));
}

inline std::string AsciiUpperText(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        c = AsciiUpper(c);
    return s;
}

inline bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    return true;
}

// How many of the size bytes from text on come before the first control character (a byte below
// 32): size when there is none. Looks at eight bytes at a time, since the text of a display is
// mostly long runs without one.
inline std::size_t BytesBeforeControl(const char* text, std::size_t size) {
    constexpr uint64_t Ones = 0x0101010101010101, HighBits = 0x8080808080808080;
    std::size_t n = 0;
    for (; n + 8 <= size; n += 8) {
        uint64_t word;
        std::memcpy(&word, text + n, 8);
        if (((word - Ones * 32) & ~word & HighBits) != 0) break; // a byte below 32 among them
    }
    while (n < size && uint8_t(text[n]) >= 32)
        ++n;
    return n;
}
