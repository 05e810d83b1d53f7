// The search for the next control character: every length and every place of the first control,
// with bytes on both sides of 32 around it, against a byte-by-byte search.
#include "platform/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::size_t ByteByByte(const std::string& text) {
    std::size_t n = 0;
    while (n < text.size() && uint8_t(text[n]) >= 32)
        ++n;
    return n;
}

TEST(BytesBeforeControl, FindsTheFirstControlWhereverItIs) {
    const char controls[] = {0, 10, 13, 27, 31};
    const char others[] = {' ', 'a', '\x7f', '\x80', '\xff'};
    for (std::size_t size = 0; size <= 50; ++size) {
        for (std::size_t at = 0; at <= size; ++at) { // at == size: no control at all
            for (char control : controls) {
                std::string text;
                for (std::size_t i = 0; i < size; ++i)
                    text += others[i % 5];
                if (at < size) text[at] = control;
                if (at + 3 < size) text[at + 3] = 1; // a second control after the first
                SCOPED_TRACE(testing::Message() << "size " << size << ", control at " << at);
                EXPECT_EQ(BytesBeforeControl(text.data(), text.size()), ByteByByte(text));
            }
        }
    }
}

} // namespace
