#pragma once
// ASCII case, for DOS names, settings and keys: only a-z and A-Z change; every other byte, the
// upper half of code page 437 included, stays as it is.
#include <cstdint>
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
