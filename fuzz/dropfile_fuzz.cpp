// DOOR32.SYS and DOOR.SYS intake on any bytes: the first byte picks the name (even DOOR32.SYS,
// odd DOOR.SYS), the rest is the file, in a private directory. TakeDropFile and GetDorinfo run
// inside RunProgram, so that halts and run-time errors end the run as they end the door. The
// file is either taken (the run ends normally) or refused with exit code 4, never anything
// else; nothing but the drop file is ever in the directory; what is taken is clean.
#include "door/callerinfo.h"
#include "door/cmdline.h"
#include "door/dorinfo.h"
#include "door/dropfile.h"
#include "door/startup.h"
#include "fuzz/fuzz_support.h"
#include "platform/halt.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace {

bool HasControlCharacter(std::string_view s) {
    for (char c : s)
        if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F) return true;
    return false;
}

void TakeAndStore() {
    TakeDropFile();
    CallerInfo.LogNode = NodeText();
    GetDorinfo();
}

} // namespace

static void FuzzOne(const uint8_t* data, size_t size) {
    if (size == 0) return;
    ResetFuzzDoor();
    EmptyCurrentDirectory();
    const std::string name = data[0] % 2 ? "door.sys" : "DOOR32.SYS";
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    WriteFuzzFile(name, bytes);

    const int code = RunProgram(TakeAndStore);
    Check(code == 0 || code == 4);
    Check(!ErrorAddrSet);
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("."))
        entries++;
    Check(entries == 1);
    if (code != 0) return;

    const CallerInfoRecord& c = CallerInfo;
    Check(DropFile.Node >= 1 && DropFile.Node <= 99);
    Check(c.LogNode.size() == 2);
    Check(c.ComPort <= 3);
    Check(c.GraphicsMode <= 1);
    Check(!HasControlCharacter(c.UserName) && !HasControlCharacter(c.SysopName) &&
          !HasControlCharacter(c.UserFirstName) && !HasControlCharacter(c.UserLocation) &&
          !HasControlCharacter(c.BbsName) && !HasControlCharacter(c.BaudText));
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    return AbsoluteArtifactPaths(argc, argv);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnterPrivateDirectory("dropfile-fuzz");
    FuzzOne(data, size);
    LeavePrivateDirectory();
    return 0;
}
