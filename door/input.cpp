// Placeholder: local keys only.
#include "door/input.h"
#include "platform/keyboard.h"
#include "platform/wait.h"
KeyState Keys;
CharSet MakeCharSet(std::string_view chars) {
    CharSet s;
    for (unsigned char c : chars) s.set(c);
    return s;
}
uint8_t UpCaseKey(uint8_t ch) { return (ch >= 'a' && ch <= 'z') ? uint8_t(ch - 32) : ch; }
uint8_t DoorGetKey() {
    while (!LocalKeyPressed()) WaitForEvent(MillisecondsToNextSlot());
    return LocalReadKey();
}
uint8_t DoorReadKeyRaw() { return DoorGetKey(); }
std::string DoorReadLine(std::string_view, uint16_t, uint16_t) {
    std::string s;
    for (uint8_t k; (k = DoorGetKey()) != 13;) s += char(k);
    return s;
}
char DoorAskYesNo(std::string_view, uint8_t) {
    for (;;) { uint8_t k = UpCaseKey(DoorGetKey()); if (k == 'Y' || k == 'N') return char(k); }
}
void DoorPromptKey(std::string_view, uint8_t) { DoorGetKey(); }
void SetStopKeys(bool keepKey, const CharSet& keys) {
    Keys.StopKeysOn = true; Keys.StopKeys = keys; Keys.OutputStopped = false; Keys.DiscardStopKey = !keepKey;
}
void ClearStopKeys() {
    Keys.StopKeysOn = false; Keys.StopKeys = MakeCharSet(std::string_view("\0", 1));
    Keys.OutputStopped = false; Keys.DiscardStopKey = false;
}
