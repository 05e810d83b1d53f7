// Placeholder: the missing-file message only.
#include "door/showfile.h"
#include "door/output.h"
#include "platform/files.h"
void ShowFile(uint8_t, uint8_t, uint8_t, std::string_view fileName, std::string_view) {
    DoorWrite(0, 1, 0, "ShowFile Error: missing file: ");
    DoorWriteLn(0, 5, 0, fileName);
}
bool FileExists(std::string_view name) { DosFindInfo i; return DosFindFirst(name, i) == 0; }
void DeleteIfExists(std::string_view name) { if (FileExists(name)) DosErase(name); }
std::string AddBackslash(std::string_view p) {
    std::string s(p);
    if (!s.empty() && s.back() != '/') s += '/';
    return s;
}
