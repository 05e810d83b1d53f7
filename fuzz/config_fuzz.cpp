// The door's reading of skoriv.cfg on any bytes: the input is the file in a private directory
// (on /dev/shm where there is one), read by ReadConfig inside RunProgram. A file that exists is
// always read: no halt, no run-time error, nothing on the local screen, and the four fields are
// the first four lines cut to 35, 35, 1 and 20 characters.
#include "fuzz/fuzz_support.h"
#include "game/config.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/serial.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// Line n (from 0) of a text file as the run time reads it, cut to width: a line ends at CR,
// one LF after the CR belongs to it, Ctrl-Z ends the text, missing lines are empty.
std::string Line(std::string_view bytes, int n, std::size_t width) {
    std::size_t at = 0;
    bool ended = false;
    std::string line;
    for (int k = 0; k <= n; k++) {
        line.clear();
        while (!ended && at < bytes.size() && bytes[at] != '\r') {
            if (bytes[at] == 0x1A) {
                ended = true;
                break;
            }
            if (line.size() < width) line += bytes[at];
            at++;
        }
        if (!ended && at < bytes.size()) {
            at++;
            if (at < bytes.size() && bytes[at] == '\n') at++;
        }
    }
    return line;
}

void ReadTheConfiguration() {
    ReadConfig();
}

} // namespace

static void FuzzOne(const uint8_t* data, size_t size) {
    ResetFuzzDoor();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    WriteFuzzFile("skoriv.cfg", bytes);

    Check(RunProgram(ReadTheConfiguration) == 0);
    Check(!ErrorAddrSet);
    Check(LocalScreen.Bells == 0); // the not-found message starts with a bell
    Check(DoorConfig.ConfigSysopName == Line(bytes, 0, 35));
    Check(DoorConfig.ConfigBbsName == Line(bytes, 1, 35));
    Check(DoorConfig.PasswordWanted == Line(bytes, 2, 1));
    Check(DoorConfig.DoorPassword == Line(bytes, 3, 20));
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    return AbsoluteArtifactPaths(argc, argv);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnterPrivateDirectory("config-fuzz");
    FuzzOne(data, size);
    LeavePrivateDirectory();
    return 0;
}
