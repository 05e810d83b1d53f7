#pragma once
// ASCII case, for DOS names, settings and keys: only a-z and A-Z change; every other byte, the
// upper half of code page 437 included, stays as it is. And the search for the next control
// character in a text.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// 32): size when there is none. Looks at sixteen bytes at a time where the processor has SSE2,
// then eight at a time, since the text of a display is mostly long runs without one; the last
// eight overlap the eight before them.
inline std::size_t BytesBeforeControl(const char* text, std::size_t size) {
    constexpr uint64_t Ones = 0x0101010101010101, HighBits = 0x8080808080808080;
    std::size_t n = 0;
#if defined(__SSE2__)
    const __m128i highestControl = _mm_set1_epi8(31);
    for (; n + 16 <= size; n += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + n));
        // max(byte, 31) is 31 exactly for the bytes below 32
        const unsigned controls = unsigned(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(bytes, highestControl), highestControl)));
        if (controls != 0) return n + std::size_t(std::countr_zero(controls));
    }
    if (n == size) return n;
#endif
    if (size >= 8) {
        for (;; n += 8) {
            if (n + 8 > size) n = size - 8; // the bytes before n are known to be no controls
            uint64_t word;
            std::memcpy(&word, text + n, 8);
            // The high bit of each byte below 32, and perhaps of bytes after the first such one.
            const uint64_t below = (word - Ones * 32) & ~word & HighBits;
            if (below != 0) {
                if constexpr (std::endian::native == std::endian::little)
                    return n + std::size_t(std::countr_zero(below) / 8);
                break;
            }
            if (n + 8 == size) return size;
        }
    }
    while (n < size && uint8_t(text[n]) >= 32)
        ++n;
    return n;
}
