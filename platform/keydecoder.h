#pragma once
// The PC's keys as the BIOS gives them (an extended key as 0 then its scan code), and the terminal
// key decoder that makes them of a terminal's bytes (keydecoder.cpp).
#include <cstdint>
#include <string>

#include "platform/charset.h"

// Terminal key decoding: bytes from a terminal into PC keys, resumable across reads.
// All fields are set and cleared by KeyDecoderFeed and KeyDecoderSettle.
struct KeyDecoder {
    int State = 0;       // 0 ground, others inside an escape or UTF-8 sequence
    std::string Pending; // bytes of the unfinished sequence (bounded; an overlong one is dropped)
    Utf8Decoder Utf8;    // the UTF-8 character being decoded
};
// Feeds one byte; complete keys are appended to pcKeys. Ctrl-C sets *ctrlBreak.
void KeyDecoderFeed(KeyDecoder& d, uint8_t byte, std::string& pcKeys, bool* ctrlBreak);
// No more bytes came in time: an unfinished sequence settles (a lone ESC becomes 27).
void KeyDecoderSettle(KeyDecoder& d, std::string& pcKeys);
bool KeyDecoderBusy(const KeyDecoder& d);

// PC scan codes of the extended keys the door knows.
constexpr uint8_t ScanF1 = 0x3B; // F1..F10 are 3Bh..44h
constexpr uint8_t ScanF10 = 0x44;
constexpr uint8_t ScanAltD = 0x20;
constexpr uint8_t ScanHome = 0x47, ScanUp = 0x48, ScanPgUp = 0x49, ScanLeft = 0x4B;
constexpr uint8_t ScanRight = 0x4D, ScanEnd = 0x4F, ScanDown = 0x50, ScanPgDn = 0x51;
constexpr uint8_t ScanIns = 0x52, ScanDel = 0x53, ScanCtrlAt = 0x03, ScanShiftTab = 0x0F;
constexpr uint8_t ScanF11 = 0x85, ScanF12 = 0x86;
// The PC scan code of Alt with a letter, digit, '-' or '=' (either case); 0 when there is none.
uint8_t AltScanCode(uint8_t ch);
