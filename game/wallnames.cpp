// The file names of the wall numbers and their list prefix. Shared by the door and the sysop's
// wall tool, so it depends on nothing but the standard library.
#include "game/walls_internal.h"

namespace {

char WallDigit(uint8_t wall) {
    return wall == 10 ? '0' : char('0' + wall);
}

} // namespace

std::string WallTestName(uint8_t wall) {
    return std::string("Wall") + WallDigit(wall) + ".skv";
}
std::string WallShowName(uint8_t wall) {
    return std::string("wall") + WallDigit(wall) + ".skv";
}
std::string WallWriteName(uint8_t wall) {
    return std::string("wall") + WallDigit(wall) + ".SKV";
}
std::string WallCreateName(uint8_t wall) {
    return std::string("Wall") + WallDigit(wall) + ".SKV";
}
std::string WallListPrefix(uint8_t wall) {
    return " " + std::to_string(wall) + ": ";
}
