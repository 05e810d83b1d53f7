// Placeholder: plain writers to both sides, without colour cache or stop keys.
#include "door/output.h"
#include "door/callerinfo.h"
#include "door/com.h"
#include "platform/console.h"
TerminalState Terminal;
std::string AnsiColorSequence(uint8_t, uint8_t, uint8_t) { return {}; }
void DoorOutput(std::string_view text, std::string_view mode, uint8_t, uint8_t, uint8_t) {
    std::string t(text);
    if (mode == "CrLf") t += "\r\n";
    for (char c : t) {
        if (!CallerInfo.LocalMode) ComSendByte(uint8_t(c));
        LocalStreamWriteByte(uint8_t(c));
    }
}
void DoorWrite(uint8_t b, uint8_t f, uint8_t k, std::string_view t) { DoorOutput(t, "NoCrLf", b, f, k); }
void DoorWriteLn(uint8_t b, uint8_t f, uint8_t k, std::string_view t) { DoorOutput(t, "CrLf", b, f, k); }
void DoorNewLine() { DoorOutput("", "CrLf", 0, 15, 0); }
void DoorSetColor(uint8_t, uint8_t, uint8_t) {}
void DoorClearScreen() { DoorWrite(0, 15, 0, "\f"); }
void DoorGotoXY(uint8_t, uint8_t) {}
void DoorSendChar(uint8_t ch) { char s[3] = {8, char(ch), 8}; LocalStreamWrite(std::string_view(s, 3)); }
void DoorLocalWrite(uint8_t, uint8_t, uint8_t, std::string_view t) { LocalStreamWrite(t); }
void DoorLocalWriteLn(uint8_t, uint8_t, uint8_t, std::string_view t) { LocalStreamWrite(t); LocalStreamWrite("\r\n"); }
void KeepStatusLine() {}
