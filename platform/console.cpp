// Placeholder until the console presentation lands: in memory only.
#include "platform/console.h"
#include "platform/screen.h"
static ConsoleMode Mode = ConsoleMode::Memory;
void ConsoleStart(bool) {}
void ConsoleUseMemory() { Mode = ConsoleMode::Memory; }
ConsoleMode CurrentConsoleMode() { return Mode; }
void ConsoleStop() {}
void LocalStreamWrite(std::string_view bytes) { ScreenWrite(LocalScreen, bytes); }
void LocalStreamWriteByte(uint8_t b) { char c = char(b); ScreenWrite(LocalScreen, std::string_view(&c, 1)); }
void PresentScreen() {}
