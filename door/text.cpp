// The small text operations: proper case, capitals, blanks trimmed, numbers as text.
#include "door/text.h"
#include "platform/ascii.h"

static bool IsCapital(char c) { return c >= 'A' && c <= 'Z'; }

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

std::string UpperCaseText(std::string_view text) { return AsciiUpperText(text); }

std::string TrimLeading(std::string_view text) {
    std::size_t first = text.find_first_not_of(' ');
    return first == std::string_view::npos ? std::string() : std::string(text.substr(first));
}

std::string TrimTrailing(std::string_view text) {
    std::size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string() : std::string(text.substr(0, last + 1));
}

std::string IntToText(int32_t number) { return std::to_string(number); }
