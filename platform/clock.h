#pragma once
// The clock seam: date, time with hundredths, and every pause the door makes. The programs
// use the system clock; in-process tests install a manual clock and step it.
#include <cstdint>
#include <ctime>

struct DosDate {
    uint16_t Year = 1980, Month = 1, Day = 1, DayOfWeek = 0;
};
struct DosTime {
    uint16_t Hour = 0, Minute = 0, Second = 0, Hundredths = 0;
};

DosDate GetDate();
DosTime GetTime();
void Delay(unsigned milliseconds);  // a pause; on the manual clock it only steps the clock
uint64_t ClockMilliseconds();       // monotonic milliseconds, for measuring waits

void UseSystemClock();
void UseManualClock(int year, int month, int day, int hour, int minute, int second,
                    int hundredths = 0);
bool ManualClockActive();
void ManualClockAdvance(unsigned milliseconds);
// Called by the manual clock at every step (tests hook it, e.g. to type a key at a moment).
using ClockStepHook = void (*)();
void SetManualClockHook(ClockStepHook hook);

// The clock's record. Every field is set by the routines above; tests reset it through
// UseManualClock / UseSystemClock and SetManualClockHook.
struct ClockState {
    bool Manual = false;          // UseManualClock sets, UseSystemClock clears
    int64_t ManualMs = 0;         // manual clock: local milliseconds since 1 Jan 1970 00:00;
                                  // UseManualClock sets, ManualClockAdvance steps
    ClockStepHook Hook = nullptr; // SetManualClockHook
    bool InHook = false;          // ManualClockAdvance, while the hook runs (no nested calls)
    int64_t SplitSecond = -1;     // system clock: the second last split into local time, and
    tm Split{};                   // its split (GetDate, GetTime)
};
extern ClockState Clock;
