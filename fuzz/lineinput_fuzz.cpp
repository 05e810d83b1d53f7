// Line input on any keys. Five header bytes:
//   0 mode (low two bits: 0 any text, 1 upper case, 2 digits only, 3 an unknown mode)
//   1, 2 maxLength: byte 1 alone, or with bit 7 of byte 2 set the 16-bit value of both
//   3 mask: 0 none, 1 a two-character mask (cut to one), else that character
//   4 flags: bit 0 remote caller, bits 1-2 where a remote caller's keys come from (0 the local
//            keyboard, 1 the line, 2 the first half local and the rest from the line),
//            bit 3 status bar on, bit 4 no CR after the keys
// The rest is the keys, then a CR. Without a CR that reaches DoorReadLine the wait lets the
// manual clock run and the door ends by its time limit. The line returned never holds CR, is
// never longer than maxLength (nor 255), holds only digits in mode 2 and no small letters in
// mode 1, no upper half under a mask and never FFh; when all keys come from one keyboard it is
// exactly what the editing rules make of them.
#include "door/callerinfo.h"
#include "door/input.h"
#include "door/status.h"
#include "fuzz/fuzz_support.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/serial.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

struct Request {
    std::string Mask;
    uint16_t Mode = 0;
    uint16_t MaxLength = 0;
    std::string Result;
} Asked;

void ReadIt() {
    Asked.Result = DoorReadLine(Asked.Mask, Asked.Mode, Asked.MaxLength);
}

bool Backspace(uint8_t ch) {
    return ch == 8 || ch == 16 || ch == 127;
}
// Every control character but the editing ones, and under a mask the upper half.
bool Ignored(uint8_t ch, bool masked) {
    return (ch < 32 && ch != 8 && ch != 13 && ch != 16) || (masked && ch >= 128);
}

// What the editing rules make of keys from one keyboard; false when no CR ends the line. On the
// local keyboard a 0 is an extended key: its scan code is a sysop key and never reaches the line.
bool EditedLine(std::string_view keys, bool localKeyboard, uint16_t mode, bool masked,
                std::size_t limit, std::string& line) {
    line.clear();
    for (std::size_t i = 0; i < keys.size(); i++) {
        uint8_t ch = uint8_t(keys[i]);
        if (localKeyboard && ch == 0) {
            i++;
            continue;
        }
        if (mode == 2 && !(Backspace(ch) || ch == 13 || (ch >= '0' && ch <= '9'))) ch = 0;
        if (ch == 0 || Ignored(ch, masked)) continue;
        if (Backspace(ch)) {
            if (!line.empty()) line.pop_back();
            continue;
        }
        if (ch == 13) return true;
        if (mode == 1 && ch >= 'a' && ch <= 'z') ch = uint8_t(ch - 32);
        if (line.size() < limit && ch != 0xFF) line += char(ch); // FFh: a bell
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 5) return 0;
    ResetFuzzDoor();

    Asked.Mode = data[0] & 3;
    Asked.MaxLength = (data[2] & 0x80) ? uint16_t(data[1] << 8 | data[2]) : data[1];
    Asked.Mask = data[3] == 0 ? "" : data[3] == 1 ? "**" : std::string(1, char(data[3]));
    Asked.Result = "(not returned)";
    const uint8_t flags = data[4];
    const bool remote = flags & 1;
    // A local call reads no line: every key comes from the local keyboard then.
    const unsigned source = remote ? (flags >> 1) & 3 : 0;
    std::string keys(reinterpret_cast<const char*>(data + 5), size - 5);
    if (!(flags & 16)) keys += '\r';

    CallerInfo.LocalMode = !remote;
    CallerInfo.GraphicsMode = 1;
    Status.StatusLineOn = (flags & 8) != 0;
    LoopbackSetInstalled(true);
    LoopbackSetCarrier(true);
    LoopbackSetRoom(true);
    DoorTick(); // the clock's first reading; from here the caller has one minute
    CallerInfo.MinutesLeft = 1;
    if (source == 0 || source == 3) {
        KeyboardScript(keys);
    } else if (source == 1) {
        LoopbackReceive(keys);
    } else {
        KeyboardScript(keys.substr(0, keys.size() / 2));
        LoopbackReceive(keys.substr(keys.size() / 2));
    }

    const int code = RunProgram(ReadIt);
    Check(!ErrorAddrSet);
    Check(code == 0 || code == 2);
    Check(LocalScreen.CursorColumn >= 1 && LocalScreen.CursorColumn <= ScreenColumns);
    Check(LocalScreen.CursorRow >= 1 && LocalScreen.CursorRow <= ScreenRows);

    const std::size_t limit = std::min<std::size_t>(Asked.MaxLength, 255);
    const bool fromLine = source == 1;
    if (source != 2) {
        std::string expected;
        const bool ended =
            EditedLine(keys, !fromLine, Asked.Mode, !Asked.Mask.empty(), limit, expected);
        Check(ended == (code == 0));
        if (ended) Check(Asked.Result == expected);
    }
    if (code != 0) return 0;

    const std::string& line = Asked.Result;
    Check(line.size() <= limit);
    Check(line.find('\r') == std::string::npos);
    for (char c : line) {
        const uint8_t b = uint8_t(c);
        // No control character reaches a wall; the PC characters do, but never under a mask.
        Check((b >= 32 && b < 127) || (b >= 128 && b != 0xFF && Asked.Mask.empty()));
        if (Asked.Mode == 2) Check(c >= '0' && c <= '9');
        if (Asked.Mode == 1) Check(!(c >= 'a' && c <= 'z'));
    }
    return 0;
}
