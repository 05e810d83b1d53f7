#pragma once
// The sysop's keyboard as the BIOS gives it: bytes, an extended key as 0 then its scan code.
// Ctrl-Break (Ctrl-C on the terminal, or SIGINT) is the console's: the next local key check or
// read shows "^C" and a line end on the local screen and halts with exit code 255.
#include <cstdint>
#include <string>
#include <string_view>

bool LocalKeyPressed();  // a key is waiting
uint8_t LocalReadKey();  // the next key byte; waits for one

// Starts the terminal keyboard on standard input (unless standard input is the caller's line).
void KeyboardStart(bool stdinIsLine);
int KeyboardWaitFd();    // descriptor to sleep on for keys, or -1
bool KeyboardHasBufferedKeys();     // decoded or scripted keys wait (no descriptor needed)
unsigned KeyboardWakeMilliseconds(); // when an unfinished sequence must settle; ~0u when none

// The in-memory backend: a scripted keyboard (the default until KeyboardStart).
void KeyboardUseScript();
void KeyboardScript(std::string_view pcKeys);  // bytes as ReadKey returns them
void KeyboardScriptExtended(uint8_t scanCode); // 0 then the scan code
void KeyboardScriptCtrlBreak();
bool KeyboardScriptEmpty();
void KeyboardRaiseCtrlBreak();                 // from the SIGINT handler

// Terminal key decoding: bytes from a terminal into PC keys, resumable across reads.
struct KeyDecoder {
    int State = 0;          // 0 ground, others inside an escape or UTF-8 sequence
    std::string Pending;    // bytes of the unfinished sequence
    uint32_t Utf8Code = 0;
    int Utf8Left = 0;
};
// Feeds one byte; complete keys are appended to pcKeys. Ctrl-C sets *ctrlBreak.
void KeyDecoderFeed(KeyDecoder& d, uint8_t byte, std::string& pcKeys, bool* ctrlBreak);
// No more bytes came in time: an unfinished sequence settles (a lone ESC becomes 27).
void KeyDecoderSettle(KeyDecoder& d, std::string& pcKeys);
bool KeyDecoderBusy(const KeyDecoder& d);

// PC scan codes of the extended keys the door knows.
constexpr uint8_t ScanF1 = 0x3B;   // F1..F10 are 3Bh..44h
constexpr uint8_t ScanF10 = 0x44;
constexpr uint8_t ScanAltD = 0x20;
