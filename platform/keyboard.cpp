// Placeholder until the keyboard lands: the scripted keyboard only.
#include "platform/keyboard.h"
#include "platform/console.h"
#include "platform/halt.h"
static std::string Script;
static bool CtrlBreak = false;
static void CheckBreak() {
    if (CtrlBreak) { CtrlBreak = false; LocalStreamWrite("^C\r\n"); Halt(255); }
}
bool LocalKeyPressed() { CheckBreak(); return !Script.empty(); }
uint8_t LocalReadKey() {
    CheckBreak();
    if (Script.empty()) return 0;
    uint8_t k = uint8_t(Script[0]);
    Script.erase(0, 1);
    return k;
}
void KeyboardStart(bool) {}
int KeyboardWaitFd() { return -1; }
bool KeyboardHasBufferedKeys() { return !Script.empty(); }
unsigned KeyboardWakeMilliseconds() { return ~0u; }
void KeyboardUseScript() { Script.clear(); CtrlBreak = false; }
void KeyboardScript(std::string_view pcKeys) { Script += pcKeys; }
void KeyboardScriptExtended(uint8_t scanCode) { Script += '\0'; Script += char(scanCode); }
void KeyboardScriptCtrlBreak() { CtrlBreak = true; }
bool KeyboardScriptEmpty() { return Script.empty(); }
void KeyboardRaiseCtrlBreak() { CtrlBreak = true; }
void KeyDecoderFeed(KeyDecoder&, uint8_t byte, std::string& pcKeys, bool*) { pcKeys += char(byte); }
void KeyDecoderSettle(KeyDecoder&, std::string&) {}
bool KeyDecoderBusy(const KeyDecoder&) { return false; }
