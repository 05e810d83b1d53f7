// UTF-8 and UTF-16 through the system's converter.
#include "platform/win/wide.h"

#include <windows.h>

// Both conversions call the system twice, first to count the output and then to fill a string of
// exactly that size; empty input or a failed count gives an empty string, and WidePath builds on
// the first.
std::wstring WideFromUtf8(std::string_view text) {
    if (text.empty()) return {};
    const int size = int(text.size());
    const int wide = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring out(std::size_t(wide), L'\0');
    if (wide > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), size, out.data(), wide);
    return out;
}

std::string Utf8FromWide(std::wstring_view text) {
    // The converter treats a length of zero as an error.
    if (text.empty()) return {};
    const int size = int(text.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    // No terminator is counted, as the length is explicit: one unit U+20AC gives three bytes.
    std::string out(std::size_t(bytes), '\0');
    if (bytes > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, out.data(), bytes, nullptr, nullptr);
    return out;
}

std::wstring WidePath(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return {};
    std::wstring wide = WideFromUtf8(path);
    // Safe unit by unit: no surrogate half equals "/".
    for (wchar_t& c : wide)
        if (c == L'/') c = L'\\';
    return wide;
}
