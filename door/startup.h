#pragma once
// The runtime's start-up before the door program's own code, and the debug log.
#include <string>
#include <string_view>

void DoorStartup();
void WriteDebugLog(std::string_view message);
std::string DateText();  // MM-DD-YY
std::string TimeText();  // HH:MM:SS
// Every module's state back to its start values (the start-up's defaults; test fixtures too).
void ResetDoorState();
