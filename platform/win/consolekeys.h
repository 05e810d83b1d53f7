#pragma once
// The console's key records as the PC's keys: what ReadConsoleInputW gives becomes the bytes the
// BIOS keyboard gives (an extended key as 0 then its scan code), the same keys the terminal key
// decoder makes of a terminal's sequences.
#include <windows.h>

#include <string>

// Appends the PC key of one input record to pcKeys, wRepeatCount times; Ctrl-C and Ctrl-Break
// set *ctrlBreak instead. Nothing for a key going up (but the character Alt and the keypad's
// digits make, which comes as Alt goes up), a lone Shift, Ctrl or Alt, a key the PC has no code
// for, a character code page 437 lacks, and every record that is no key.
void ConsoleKeyToPc(const INPUT_RECORD& record, std::string& pcKeys, bool* ctrlBreak);
