// Placeholder: the simplest direct writes.
#include "door/windows.h"
#include "platform/screen.h"
VideoState Video;
void DetectVideo() {}
uint8_t MakeAttr(uint8_t f, uint8_t b) { return uint8_t(f | (b << 4)); }
std::string RepeatChar(uint8_t count, uint8_t ch) { return std::string(count > 80 ? 1 : count, char(ch)); }
void FastWrite(uint8_t, uint8_t, uint8_t, std::string_view) {}
void FastWriteText(uint8_t, uint8_t, std::string_view) {}
void CopyScreenBlock(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
void ScrollWindow(uint8_t, uint8_t, uint8_t, uint8_t) {}
void FillWindow(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
void DrawFrame(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
void DrawBox(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
