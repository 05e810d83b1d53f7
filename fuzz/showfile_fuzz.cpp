// File display on any screen file, shown to a caller on the loopback line. Five header bytes:
//   0 text colour, 1 pause mode, 2 prompt colour (any value; ShowFile clamps them)
//   3 flags: bit 0 ANSI caller, 1 stop keys 1-9 on, 2 status bar on, 3 sysop's echo on,
//            4 local call, 5 keys typed on the local keyboard instead of the line,
//            6 the name given without extension (the ANSI/plain choice), 7 output buffered
//   4 how many of the following bytes are keys; the rest is the file
// After the keys come 32 CRs for the page prompts and ^A waits. Once they are used up, a wait
// lets the manual clock run and the door ends by its time limit (the caller has one minute
// left), which RunProgram catches. The display never ends any other way, never reads past
// a line, keeps the local cursor on the screen and off the status bar, and sends a bounded
// amount for what it reads.
#include "door/callerinfo.h"
#include "door/input.h"
#include "door/output.h"
#include "door/showfile.h"
#include "door/status.h"
#include "fuzz/fuzz_support.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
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

namespace {

struct Display {
    uint8_t TextColor, PauseMode, PromptColor;
    std::string Name;
} Shown;

void ShowIt() {
    ShowFile(Shown.TextColor, Shown.PauseMode, Shown.PromptColor, Shown.Name, "");
}

} // namespace

static void FuzzOne(const uint8_t* data, size_t size) {
    if (size < 5) return;
    ResetFuzzDoor();

    const uint8_t flags = data[3];
    const bool ansi = flags & 1, stopKeys = flags & 2, statusBar = flags & 4, snoop = flags & 8,
               local = flags & 16, localKeys = flags & 32, noExtension = flags & 64,
               buffered = flags & 128;
    std::string_view rest(reinterpret_cast<const char*>(data + 5), size - 5);
    const std::size_t keyCount = std::min<std::size_t>(data[4], rest.size());
    const std::string keys = std::string(rest.substr(0, keyCount)) + std::string(32, '\r');
    const std::string_view file = rest.substr(keyCount);

    std::error_code ignored;
    for (const char* old : {"FUZZ.TXT", "FUZZ.ANS", "FUZZ.ASC"})
        std::filesystem::remove(old, ignored);
    const char* fileName = noExtension ? (ansi ? "FUZZ.ANS" : "FUZZ.ASC") : "FUZZ.TXT";
    WriteFuzzFile(fileName, file);

    CallerInfo.LocalMode = local;
    CallerInfo.GraphicsMode = ansi ? 1 : 0;
    CallerInfo.OutputBuffered = buffered;
    CallerInfo.UserName = "JOHN DOE-SMITH";
    CallerInfo.UserFirstName = "JOHN";
    CallerInfo.UserLocation = "new york";
    CallerInfo.BaudText = "2400 BAUD,N,8,1";
    LoopbackSetInstalled(true);
    LoopbackSetCarrier(true);
    LoopbackSetRoom(true);
    LoopbackSetTimeout(false);
    Status.SnoopOn = snoop;
    Status.StatusLineOn = statusBar;
    Status.StatusPage = 1;
    DoorTick(); // the clock's first reading; from here the caller has one minute
    CallerInfo.MinutesLeft = 1;
    if (stopKeys) SetStopKeys(true, MakeCharSet("123456789"));
    if (localKeys || local)
        KeyboardScript(keys);
    else
        LoopbackReceive(keys);

    Shown = {data[0], data[1], data[2], noExtension ? "fuzz" : "fuzz.txt"};
    const int code = RunProgram(ShowIt);
    Check(code == 0 || code == 2);
    Check(!ErrorAddrSet);
    if (FileDisplay.Text.File.Handle >= 0) TextClose(FileDisplay.Text); // a halt left it open

    Check(LocalScreen.CursorColumn >= 1 && LocalScreen.CursorColumn <= ScreenColumns);
    Check(LocalScreen.CursorRow >= 1 && LocalScreen.CursorRow <= ScreenRows);
    if (Status.StatusLineOn && code == 0) Check(LocalScreen.CursorRow <= 23);
    const std::string sent = LoopbackTakeSent();
    if (local) Check(sent.empty());
    // Each byte of the file gives at most one 80-character chunk, a line end, a colour change
    // or a page prompt; the missing-file message and the first colour are a few more.
    Check(sent.size() <= 120 * file.size() + 400);
    if (Keys.OutputStopped) Check(stopKeys && Keys.PendingKey >= '1' && Keys.PendingKey <= '9');
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    return AbsoluteArtifactPaths(argc, argv);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnterPrivateDirectory("showfile-fuzz");
    FuzzOne(data, size);
    LeavePrivateDirectory();
    return 0;
}
