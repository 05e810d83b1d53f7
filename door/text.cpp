// The small text operations: proper case, capitals, blanks trimmed, numbers as text, and the
// numbers and texts of drop-file lines.
#include "door/text.h"
#include "platform/ascii.h"

static bool IsCapital(char c) {
    return c >= 'A' && c <= 'Z';
}

std::string ProperCase(std::string_view text) {
    std::string s(text);
    for (std::size_t i = 0; i < s.size(); i++) {
        bool startsWord = i == 0 || s[i - 1] == ' ' || s[i - 1] == '-';
        if (startsWord) {
            s[i] = AsciiUpper(s[i]);
        } else if (IsCapital(s[i])) {
            s[i] = char(s[i] - 'A' + 'a');
        }
    }
    return s;
}

std::string UpperCaseText(std::string_view text) {
    return AsciiUpperText(text);
}

std::string TrimLeading(std::string_view text) {
    std::size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string TrimTrailing(std::string_view text) {
    std::size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::string IntToText(int32_t number) {
    return std::to_string(number);
}

// Decimal conversion of a drop-file line: leading blanks skipped, an optional sign, then digits
// to the end. Anything else, or no digit at all, gives 0. A value beyond the field's range is
// held at the nearest end of it, so "99999" minutes is a long call rather than none at all.
int64_t DropFileNumber(std::string_view text, int64_t lowest, int64_t highest) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        i++;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return 0;
    int64_t value = 0;
    constexpr int64_t ceiling = int64_t(1) << 40; // far above every field, far below overflow
    for (; i < text.size(); i++) {
        if (text[i] < '0' || text[i] > '9') return 0;
        if (value < ceiling) value = value * 10 + (text[i] - '0');
    }
    if (negative) value = -value;
    return value < lowest ? lowest : value > highest ? highest : value;
}

// Control characters (C0 and DEL) are taken out of the texts a drop file hands the door: they
// would reach the caller's terminal, the status bar and the wall files as commands.
std::string WithoutControlCharacters(std::string_view text) {
    std::string s;
    s.reserve(text.size());
    for (char c : text)
        if (uint8_t(c) >= 0x20 && uint8_t(c) != 0x7F) s += c;
    return s;
}
