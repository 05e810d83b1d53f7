// Inputs the fuzz targets found, replayed as ordinary tests: each one failed before its fix.
#include "platform/keyboard.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace {

std::string DecodeKeys(std::string_view bytes) {
    KeyDecoder d;
    std::string keys;
    bool ctrlBreak = false;
    for (char c : bytes)
        KeyDecoderFeed(d, uint8_t(c), keys, &ctrlBreak);
    KeyDecoderSettle(d, keys);
    return keys;
}

} // namespace

// The number of ESC [ n ~ was summed in an int: a long one overflowed (undefined behaviour), and
// 4294967307 wrapped round to 11, which came out as F1. A number no terminal sends is no key.
TEST(FuzzRegressions, KeyDecoderDropsAKeyNumberBeyondAnyKey) {
    for (std::string_view sequence :
         {"\x1b[4294967307~", "\x1b[4294967317~", "\x1b[99999999999999~", "\x1b[4294967299;5~"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(sequence)));
        EXPECT_EQ(DecodeKeys(sequence), "");
    }
    // The sequences it must not hide: the same keys with their real numbers.
    EXPECT_EQ(DecodeKeys("\x1b[11~\x1b[21~\x1b[3;5~"), std::string("\0\x3b\0\x44\0\x53", 6));
}
