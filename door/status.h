#pragma once
// The clock, the caller's time and inactivity limits, carrier watch, and the sysop's two-line
// status bar on local rows 24 and 25.
#include "platform/shortstring.h"
#include <cstdint>

struct StatusState {
    bool StatusLineOn = false;     // turned on by the door program once the drop files are read
    uint8_t StatusPage = 1;        // 1..10; 10 means the bar is off
    bool SnoopOn = true;           // the caller's output is echoed locally; toggled by Alt-D
    ShortString<78> Row24Text[11]; // page texts by page 1..10 (index 0 unused)
    ShortString<78> Row25Text[11];
    uint16_t Hour = 0, Minute = 0, Second = 0, Hundredths = 0; // last clock reading
    uint16_t LastMinute = 0; // hour*60+minute at the last minute step
    uint16_t LastSlot = 0;   // (minute*60+second) div 5 at the last five-second step
    bool operator==(const StatusState&) const = default;
};
extern StatusState Status;

void DoorTick();
void MinuteTick();
void DrawStatusLine();
void SelectStatusPage(uint8_t page);
void BuildStatusPages();
