#pragma once
// The long list the benchmarks show a caller: a wall-like file of about `size` bytes, coloured
// lines of text ending in CR LF, and an end marker that the reader waits for.
#include <cstddef>
#include <string>

inline std::string BigFile(std::size_t size) {
    std::string f;
    int n = 0;
    while (f.size() < size - 64) {
        f += "\x1b[3" + std::to_string(1 + n % 7) + "m";
        f += "Line " + std::to_string(n++) + " of the big wall: the quick brown fox jumps over";
        f += "\r\n";
    }
    f += "END-OF-THE-BIG-WALL\r\n";
    return f;
}
