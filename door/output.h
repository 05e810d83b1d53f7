#pragma once
// Terminal output: every character for the caller goes through the serial driver and, for a
// local call or with the sysop's echo on, to the local output stream. Owns the colour cache.
// A colour is a Colours of the PC colours of platform/screen.h; DoorSetColor sends its
// AnsiColourSequence.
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

// Colours come as {background, foreground, blink}, places as {row, column} counted from 1.
void DoorWrite(Colours colours, std::string_view text);
void DoorWriteLn(Colours colours, std::string_view text);
void DoorOutput(std::string_view text, std::string_view mode, Colours colours);
void DoorNewLine();
void DoorSetColor(Colours colours);
void DoorClearScreen();
// The row and the column are taken as bytes; a row above 25 or a column above 80 does nothing.
void DoorGotoXY(ScreenPosition at);
void DoorSendChar(uint8_t ch);
void DoorLocalWrite(Colours colours, std::string_view text);
void DoorLocalWriteLn(Colours colours, std::string_view text);
// The colour cache as a colour: what DoorOutput last selected.
Colours CurrentColours();
// Rows 24 and 25 belong to the status bar; the text scrolls in rows 1 to LastTextRow.
constexpr int LastTextRow = 23;
void KeepStatusLine();
