#pragma once
// Text between the program and the Win32 wide calls: inside the program every path and text is
// UTF-8; a W call takes and gives UTF-16.
#include <string>
#include <string_view>

// UTF-8 to UTF-16. Bytes that are no UTF-8 each become U+FFFD, as the system converts them.
std::wstring WideFromUtf8(std::string_view text);
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view text);
// A path for a W file call: UTF-16, with each "/" made a "\" (the \\?\ form takes no "/"), and
// empty when the path holds a NUL, so that no call acts on a name cut short.
std::wstring WidePath(std::string_view path);
