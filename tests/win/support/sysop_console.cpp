// The sysop's console of the test under a pseudo-terminal (sysop_console_test.py): the local
// screen drawn, the keys taken until 'q' or an end signal, and once the console is stopped a line
// of them in hex on standard error; the exit code is the exit chain's (255 after Ctrl-C).
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/halt.h"
#include "platform/keyboard.h"

int main() {
    ConsoleStart(false);
    KeyboardStart(false);
    InstallSignalHandlers();
    LocalStreamWrite("\x1b[2J\x1b[1;33;44mWall \xb0\xb1\xb2\xdb\x1b[0m");
    static std::string keys = "keys:";
    const int code = RunProgram([] {
        for (;;) {
            const uint8_t key = LocalReadKey();
            if (key == 'q' || PendingSignal != 0) return;
            char hex[4];
            std::snprintf(hex, sizeof hex, " %02x", key);
            keys += hex;
        }
    });
    ConsoleStop();
    std::fprintf(stderr, "%s.\n", keys.c_str());
    return code;
}
