// The caller's line in utf8 and the auto probe's answers on any bytes. The first byte gives a
// split position. What the caller sends: every key is ASCII from the input or a CP437 character
// from 80h up, never more keys than bytes. Its escape sequences and the cursor answers among them:
// taken out the same whole or split, never more bytes kept than given. What the door sends:
// whatever the bytes, the line carries valid UTF-8, at most Utf8OutputMax bytes for each byte.
#include "fuzz/fuzz_support.h"
#include "platform/charset.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    const std::size_t cut = bytes.empty() ? 0 : data[0] % (bytes.size() + 1);

    Utf8Decoder in;
    std::size_t keys = 0;
    for (uint8_t b : bytes) {
        int key = Utf8InputByte(in, b);
        Check(key >= -1 && key <= 0xFF);
        if (key >= 0 && key < 0x80) Check(key == b); // ASCII is the byte itself
        if (key >= 0) keys++;
        Check(in.Left <= 3);
    }
    Check(keys <= bytes.size());

    // The escape sequences: taken out the same whole or split, the cursor answers too; never
    // more bytes kept than given, nothing left unfinished after the wait.
    CallerEscapes wholeEscapes, splitEscapes;
    CursorAnswers whole, split;
    std::vector<uint8_t> a(bytes.size() + 2), b(bytes.size() + 2);
    std::size_t keptWhole =
        CallerEscapesTake(wholeEscapes, &whole, bytes.data(), bytes.size(), a.data());
    keptWhole += CallerEscapesSettle(wholeEscapes, a.data() + keptWhole);
    std::size_t keptSplit = CallerEscapesTake(splitEscapes, &split, bytes.data(), cut, b.data());
    keptSplit += CallerEscapesTake(splitEscapes, &split, bytes.data() + cut, bytes.size() - cut,
                                   b.data() + keptSplit);
    keptSplit += CallerEscapesSettle(splitEscapes, b.data() + keptSplit);
    Check(keptWhole <= bytes.size() && keptWhole == keptSplit);
    Check(std::equal(a.begin(), a.begin() + long(keptWhole), b.begin()));
    Check(whole.Got == split.Got && whole.Got <= 2);
    Check(!CallerEscapesPending(wholeEscapes) && !CallerEscapesPending(splitEscapes));

    Utf8Output out;
    Utf8Decoder check;
    for (uint8_t byte : bytes) {
        uint8_t line[Utf8OutputMax];
        std::size_t n = Utf8OutputByte(out, byte, line);
        Check(n >= 1 && n <= Utf8OutputMax);
        for (std::size_t i = 0; i < n; i++)
            Check(Utf8Feed(check, line[i]) != Utf8Malformed);
    }
    return 0;
}
