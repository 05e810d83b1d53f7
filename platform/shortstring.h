#pragma once
// Length-limited strings, as the door's language keeps them: a value stored into a field of
// width N is cut to N characters. Characters are bytes of code page 437.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

template <std::size_t N> struct ShortString {
    std::string Text;

    ShortString() = default;
    ShortString(std::string_view s) : Text(s.substr(0, std::min(N, s.size()))) {}
    ShortString(const char* s) : ShortString(std::string_view(s)) {}
    ShortString(const std::string& s) : ShortString(std::string_view(s)) {}
    ShortString& operator=(std::string_view s) {
        Text.assign(s.substr(0, std::min(N, s.size())));
        return *this;
    }
    ShortString& operator=(const char* s) { return *this = std::string_view(s); }
    ShortString& operator=(const std::string& s) { return *this = std::string_view(s); }

    operator const std::string&() const { return Text; }
    operator std::string_view() const { return Text; }
    const std::string& str() const { return Text; }
    std::size_t size() const { return Text.size(); }
    bool empty() const { return Text.empty(); }
    char operator[](std::size_t i) const { return Text[i]; }
    static constexpr std::size_t Width = N;
    bool operator==(const ShortString&) const = default;
};

template <std::size_t N> bool operator==(const ShortString<N>& a, std::string_view b) {
    return a.Text == b;
}
template <std::size_t N> std::string operator+(const ShortString<N>& a, std::string_view b) {
    return a.Text + std::string(b);
}
template <std::size_t N> std::string operator+(std::string_view a, const ShortString<N>& b) {
    return std::string(a) + b.Text;
}

// A text of the door: at most 255 characters.
constexpr std::size_t MaxText = 255;
inline std::string CutText(std::string_view s, std::size_t n = MaxText) {
    return std::string(s.substr(0, std::min(n, s.size())));
}
