// The terminal key decoder on any bytes, fed one at a time as the keyboard reads them. The
// first byte sets how often the settle time runs out between bytes (0: only at the end). What
// comes out must always be whole PC keys: a 0 is followed by a non-zero scan code, and no
// decoded step leaves half a key behind. The unfinished sequence stays bounded, a settle leaves
// the decoder idle, and no byte yields more than two key bytes on average.
#include "fuzz/fuzz_support.h"
#include "platform/keyboard.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// The bytes appended since from are whole keys.
void CheckWholeKeys(const std::string& keys, std::size_t from) {
    for (std::size_t i = from; i < keys.size(); i++) {
        if (keys[i] != '\0') continue;
        Check(i + 1 < keys.size());
        Check(keys[i + 1] != '\0');
        i++;
    }
}

void CheckState(const KeyDecoder& d) {
    Check(d.State >= 0 && d.State <= 6);
    Check(d.Pending.size() <= 16);
    Check(d.Utf8.Left <= 3);
    Check(d.Utf8.Length <= 4);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const unsigned settleEvery = data[0] % 32;
    KeyDecoder d;
    std::string keys;
    bool ctrlBreak = false;
    for (std::size_t i = 1; i < size; i++) {
        const std::size_t before = keys.size();
        KeyDecoderFeed(d, data[i], keys, &ctrlBreak);
        CheckWholeKeys(keys, before);
        CheckState(d);
        if (settleEvery != 0 && i % settleEvery == 0) {
            const std::size_t settledFrom = keys.size();
            KeyDecoderSettle(d, keys);
            CheckWholeKeys(keys, settledFrom);
            Check(!KeyDecoderBusy(d));
        }
    }
    const std::size_t settledFrom = keys.size();
    KeyDecoderSettle(d, keys);
    CheckWholeKeys(keys, settledFrom);
    Check(!KeyDecoderBusy(d));
    CheckState(d);
    Check(keys.size() <= 2 * (size - 1));
    // Ctrl-C is the only way to a break, and it is never a key.
    bool sawCtrlC = false;
    for (std::size_t i = 1; i < size; i++)
        sawCtrlC = sawCtrlC || data[i] == 0x03;
    Check(!ctrlBreak || sawCtrlC);
    return 0;
}
