#pragma once
// Key input and prompts: keys from the caller's line and the local keyboard, sysop keys, line
// input, yes/no and any-key prompts, and the stop keys that let a caller answer a menu early.
#include <bitset>
#include <cstdint>
#include <string>
#include <string_view>

using CharSet = std::bitset<256>;
CharSet MakeCharSet(std::string_view chars);

struct KeyState {
    CharSet StopKeys = MakeCharSet(std::string_view("\0", 1)); // keys that stop menu output
    bool StopKeysOn = false;                                   // SetStopKeys .. ClearStopKeys
    bool OutputStopped = false;  // a stop key ended the output; cleared when the key is taken
    uint8_t PendingKey = 0;      // the stop key kept for the next DoorGetKey
    bool DiscardStopKey = false; // the stopping key is dropped instead of kept
    bool ExtendedKey = false;    // the last local key was extended (value is the scan code)
    uint8_t InactivityLimit = 5; // minute changes a caller may let pass in a key wait
    uint8_t InactivityLeft = 5;  // counted down by MinuteTick while WaitingForKey
    bool WaitingForKey = false;  // only while a key wait polls the clock
    bool operator==(const KeyState&) const = default;
};
extern KeyState Keys;

uint8_t DoorGetKey();
uint8_t DoorReadKeyRaw();
// DoorReadLine's modes; any other mode reads like ReadAnyText. Without a mask the PC characters
// 80h-FEh are taken as they are typed (ReadUpperCase changes a-z only); FFh, which is also what
// a character the code page lacks arrives as, is answered with a bell. A masked read and
// ReadDigitsOnly ignore the upper half.
enum ReadLineMode : uint16_t { ReadAnyText = 0, ReadUpperCase = 1, ReadDigitsOnly = 2 };
std::string DoorReadLine(std::string_view mask, uint16_t mode, uint16_t maxLength);
char DoorAskYesNo(std::string_view prompt, uint8_t foreground);
void DoorPromptKey(std::string_view prompt, uint8_t foreground);
// The sysop's next key, waiting for one: an extended key (0, then its scan code) gives the scan
// code and sets ExtendedKey.
uint8_t DoorReadLocalKey();
// The stop keys of the writers and the display; the check after each character they send is
// SendRun's (door/sendrun.h).
void SetStopKeys(bool keepKey, const CharSet& keys);
void ClearStopKeys();
uint8_t UpCaseKey(uint8_t ch); // a-z to A-Z, others unchanged
