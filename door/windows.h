#pragma once
// Direct drawing on the local text screen: nothing here goes to the caller or moves the cursor.
// Places are ScreenPositions, row first and counted from 1, and a rectangle is given by its
// top-left and bottom-right cells; each coordinate is taken as a byte, as video memory is
// addressed. Colours are {background, foreground, blink}.
#include "platform/screen.h"
#include <cstdint>
#include <string>
#include <string_view>

struct VideoState {
    uint16_t VideoSegment = 0xB800; // set by DetectVideo
    uint16_t VideoOffset = 0;
    bool SnowCheck = false; // only on a CGA; the stand-in is a VGA
    bool operator==(const VideoState&) const = default;
};
extern VideoState Video;

void DetectVideo();
// The attribute byte: foreground in bits 0-3, background in bits 4-7 (a background of 8-15
// sets the blink bit), and the blink bit also for blink 1.
uint8_t MakeAttr(Colours colours);
std::string RepeatChar(uint8_t count, uint8_t ch);
void FastWrite(ScreenPosition at, uint8_t attribute, std::string_view text);
void FastWriteText(ScreenPosition at, std::string_view text);
void CopyScreenBlock(ScreenPosition topLeft, ScreenPosition bottomRight, ScreenPosition toTopLeft);
void ScrollWindow(ScreenPosition topLeft, ScreenPosition bottomRight);
void FillWindow(ScreenPosition topLeft, ScreenPosition bottomRight, Colours colours);
void DrawFrame(ScreenPosition topLeft, ScreenPosition bottomRight, Colours colours, uint8_t style);
void DrawBox(ScreenPosition topLeft, ScreenPosition bottomRight, Colours colours, uint8_t style);
