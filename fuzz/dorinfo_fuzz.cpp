// The drop-file intake on any bytes: the input is DORINFO1.DEF in a private directory (on
// /dev/shm where there is one), read by GetDorinfo inside RunProgram so that halts and run-time
// errors end the run as they end the door. A drop file that exists is always read: the run
// ends normally, with the fields filled as a plain reading of the twelve lines gives them (each
// line's UTF-8, when it is that, turned into CP437 by DropFileText, whose own cases the unit
// tests hold).
#include "door/callerinfo.h"
#include "door/dorinfo.h"
#include "door/dropfile.h"
#include "door/text.h"
#include "fuzz/fuzz_support.h"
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
#include <limits>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// The lines of a drop file as the door reads them: a line ends at CR, LF or CR LF, Ctrl-Z ends
// the text, a line is cut to width, and a line beyond the end reads as empty.
std::vector<std::string> ReadLines(std::string_view bytes, int count, std::size_t width) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    bool ended = false;
    for (int n = 0; n < count; n++) {
        std::string line;
        while (!ended && at < bytes.size() && bytes[at] != '\r' && bytes[at] != '\n') {
            if (bytes[at] == 0x1A) {
                ended = true;
                break;
            }
            if (line.size() < width) line += bytes[at];
            at++;
        }
        if (!ended && at < bytes.size()) { // the line end: CR, LF or CR LF
            const bool cr = bytes[at] == '\r';
            at++;
            if (cr && at < bytes.size() && bytes[at] == '\n') at++;
        }
        lines.push_back(line);
    }
    return lines;
}

std::string Trim(const std::string& s) {
    const std::size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

bool HasControlCharacter(std::string_view s) {
    for (char c : s)
        if (uint8_t(c) < 0x20 || uint8_t(c) == 0x7F) return true;
    return false;
}

void ReadDropFile() {
    GetDorinfo();
}

} // namespace

static void FuzzOne(const uint8_t* data, size_t size) {
    ResetFuzzDoor();
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    WriteFuzzFile("DORINFO1.DEF", bytes);

    const int code = RunProgram(ReadDropFile);
    Check(code == 0);
    Check(!ErrorAddrSet);

    // Room for 255 characters in UTF-8, which a line in it becomes in CP437 before the cut.
    std::vector<std::string> line = ReadLines(bytes, 12, 4 * 255);
    for (std::string& l : line)
        l = Trim(CutText(DropFileText(l)));
    const CallerInfoRecord& c = CallerInfo;
    Check(c.GraphicsMode == (line[9] == "0" ? 0 : 1));
    Check(c.SecurityLevel == DropFileNumber(line[10], 0, 65535));
    Check(c.MinutesLeft == DropFileNumber(line[11], std::numeric_limits<int16_t>::min(),
                                          std::numeric_limits<int16_t>::max()));
    Check(c.UserLocation == WithoutControlCharacters(line[8]));
    Check(c.UserFirstName == CutText(WithoutControlCharacters(line[6]), 35));
    Check(c.BaudText == CutText(WithoutControlCharacters(line[4]), 35));
    Check(c.BbsName == WithoutControlCharacters(UpperCaseText(line[0])));
    Check(c.ComPort <= 3);
    // The port: the first of COM0..COM4 found anywhere in the line decides.
    int port = -1;
    for (int n = 0; n <= 4 && port < 0; n++)
        if (line[3].find("COM" + std::to_string(n)) != std::string::npos) port = n;
    Check(c.LocalMode == (port <= 0));
    if (port > 0) Check(c.ComPort == port - 1);
    if (port < 0) Check(c.ComPort == 0);
    // Texts that reach the caller's screen and the status bar carry no control characters.
    Check(!HasControlCharacter(c.UserName) && !HasControlCharacter(c.SysopName) &&
          !HasControlCharacter(c.UserFirstName) && !HasControlCharacter(c.UserLocation) &&
          !HasControlCharacter(c.BbsName) && !HasControlCharacter(c.BaudText));
    // The local screen stays on the screen.
    Check(LocalScreen.CursorColumn >= 1 && LocalScreen.CursorColumn <= ScreenColumns);
    Check(LocalScreen.CursorRow >= 1 && LocalScreen.CursorRow <= ScreenRows);
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    return AbsoluteArtifactPaths(argc, argv);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnterPrivateDirectory("dorinfo-fuzz");
    FuzzOne(data, size);
    LeavePrivateDirectory();
    return 0;
}
