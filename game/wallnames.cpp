// The file names of the wall numbers and their list prefix, and the walls lock. Shared by the
// door and the sysop's wall tool, so it depends on nothing but the platform's files.
#include "game/wallstore.h"
#include "platform/files.h"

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

int LockWalls(DosFile& f, int (*lock)(DosFile&), bool& opened) {
    bool created = false;
    int e = DosOpenOrCreate(WallLockFile, DosOpenMode::ReadWrite, f, created, DosLinks::Refuse);
    opened = e == 0;
    if (e != 0) {
        f = DosFile();
        return e;
    }
    e = lock(f);
    if (e != 0) (void)DosClose(f); // the lock's error is told
    return e;
}

void UnlockWalls(DosFile& f) {
    if (f.Handle < 0) return;
    (void)DosUnlock(f); // the close lets go of the lock in any case
    (void)DosClose(f);  // nothing was written to the lock file
}
