// File display of text made of the pieces a wall is made of (printable characters, colour
// sequences and fragments of them, bare ESCs, line ends of every kind, tabs, backspaces, lines as
// wide as the screen and wider), shown to a caller on the loopback line. Four header bytes:
//   0 flags: bit 0 status bar on, 1 sysop's echo on, 2 a stop key comes with the byte given in
//            bytes 1-2, 3 the caller's key comes over the line (else on the local keyboard)
//   1, 2 that byte's number, low byte first
//   3 the row the display starts on
// Whatever the pieces, the sysop's screen is the one the caller's bytes give one at a time,
// and with the echo off it stays as it was.
#include "door/callerinfo.h"
#include "door/input.h"
#include "door/showfile.h"
#include "door/status.h"
#include "fuzz/fuzz_support.h"
#include "tests/unit/support/one_at_a_time.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

// One input byte, one piece of the file.
std::string Piece(uint8_t b) {
    static const char* const pieces[] = {
        "\x1b[", "\x1b[0m", "\x1b[1;3", "4m",       ";4", "m", "\x1b", "\r\n", "\r",
        "\n",    "\t",      "\b",       "\xb1\xdb", " ",  "0", "1;",   "[",    "7m",
    };
    constexpr std::size_t count = sizeof pieces / sizeof pieces[0];
    if (b < count) return pieces[b];
    if (b == 255) return std::string(80, '=');
    if (b >= 250) return std::string(std::size_t(b - 200), '-'); // 50-54 columns
    return std::string(1, char('a' + b % 26));
}

} // namespace

static void FuzzOne(const uint8_t* data, size_t size) {
    if (size < 4) return;
    ResetFuzzDoor();
    const bool statusBar = data[0] & 1, snoop = data[0] & 2, stopKey = data[0] & 4,
               keyOverLine = data[0] & 8;
    const std::size_t keyAt = std::size_t(data[1]) | std::size_t(data[2]) << 8;
    std::string file;
    for (std::size_t i = 4; i < size; ++i)
        file += Piece(data[i]);
    WriteFuzzFile("FUZZ.TXT", file);

    CallerInfo.LocalMode = false;
    CallerInfo.GraphicsMode = 1;
    LoopbackSetCarrier(true);
    Status.SnoopOn = snoop;
    Status.StatusLineOn = statusBar;
    Status.StatusPage = 1;
    DoorTick();
    ScreenMoveCursor(LocalScreen, {1 + data[3] % (statusBar ? 23 : 25), 1});
    if (stopKey) {
        SetStopKeys(true, MakeCharSet("S"));
        if (keyOverLine)
            LoopbackReceiveAfterSent(keyAt + 1, "s");
        else
            KeyboardScript("s");
    }
    const TextScreen start = LocalScreen;
    const int code = RunProgram([] { ShowFile(0, 0, 0, "FUZZ.TXT", ""); });
    Check(code == 0);
    if (FileDisplay.Text.File.Handle >= 0) TextClose(FileDisplay.Text);

    TextScreen reference = start;
    if (snoop) WriteOneAtATime(reference, LoopbackTakeSent(), statusBar);
    const int rows = statusBar ? 23 : 25;
    Check(std::memcmp(reference.Cells, LocalScreen.Cells, sizeof reference.Cells[0] * rows) == 0);
    Check(reference.CursorColumn == LocalScreen.CursorColumn);
    Check(reference.CursorRow == LocalScreen.CursorRow);
    Check(reference.TextAttr == LocalScreen.TextAttr);
    Check(reference.WrapPending == LocalScreen.WrapPending);
    Check(reference.Parser.State == LocalScreen.Parser.State);
    Check(reference.Parser.Params == LocalScreen.Parser.Params);
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    return AbsoluteArtifactPaths(argc, argv);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnterPrivateDirectory("plainlines-fuzz");
    FuzzOne(data, size);
    LeavePrivateDirectory();
    return 0;
}
