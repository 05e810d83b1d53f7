#pragma once
// Direct drawing on the local text screen: nothing here goes to the caller or moves the cursor.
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
uint8_t MakeAttr(uint8_t foreground, uint8_t background);
std::string RepeatChar(uint8_t count, uint8_t ch);
void FastWrite(uint8_t column, uint8_t row, uint8_t attribute, std::string_view text);
void FastWriteText(uint8_t column, uint8_t row, std::string_view text);
void CopyScreenBlock(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t toLeft,
                     uint8_t toTop);
void ScrollWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom);
void FillWindow(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t foreground,
                uint8_t background);
void DrawFrame(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t foreground,
               uint8_t background, uint8_t style);
void DrawBox(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom, uint8_t foreground,
             uint8_t background, uint8_t style);
