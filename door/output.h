#pragma once
// Terminal output: every character for the caller goes through the serial driver and, for a
// local call or with the sysop's echo on, to the local output stream. Owns the colour cache.
// Colours are the PC colours of platform/screen.h; DoorSetColor sends AnsiColourSequence.
#include "platform/screen.h"
#include <cstdint>
#include <string>
#include <string_view>

struct OutputState {
    // the colour last selected through DoorOutput (and ShowFile's codes)
    uint8_t CurBackground = Black;
    uint8_t CurForeground = White;
    uint8_t CurBlink = 0;
    bool operator==(const OutputState&) const = default;
};
extern OutputState Output;

void DoorWrite(uint8_t background, uint8_t foreground, uint8_t blink, std::string_view text);
void DoorWriteLn(uint8_t background, uint8_t foreground, uint8_t blink, std::string_view text);
void DoorOutput(std::string_view text, std::string_view mode, uint8_t background,
                uint8_t foreground, uint8_t blink);
void DoorNewLine();
void DoorSetColor(uint8_t background, uint8_t foreground, uint8_t blink);
void DoorClearScreen();
void DoorGotoXY(uint8_t row, uint8_t column);
void DoorSendChar(uint8_t ch);
void DoorLocalWrite(uint8_t background, uint8_t foreground, uint8_t blink, std::string_view text);
void DoorLocalWriteLn(uint8_t background, uint8_t foreground, uint8_t blink, std::string_view text);
// Rows 24 and 25 belong to the status bar; the text scrolls in rows 1 to LastTextRow.
constexpr int LastTextRow = 23;
void KeepStatusLine();
