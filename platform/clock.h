#pragma once
// The clock seam: date, time with hundredths, and time passing. The programs
// use the system clock; in-process tests install a manual clock and step it.
#include <cstdint>
#include <ctime>
#include <string>

struct DosDate {
    uint16_t Year = 1980, Month = 1, Day = 1, DayOfWeek = 0;
};
struct DosTime {
    uint16_t Hour = 0, Minute = 0, Second = 0, Hundredths = 0;
};

DosDate GetDate();
DosTime GetTime();
// Lets the time pass: sleeps on the system clock, only steps the manual clock. The door's own
// pause, which first brings both screens up to date, is Delay (platform/wait.h).
void ClockPause(unsigned milliseconds);
uint64_t ClockMilliseconds(); // monotonic milliseconds, for measuring waits
// The operating system's monotonic clock, whichever clock the door reads: for settling keys,
// pacing the presentation and the line's time-outs, which never run on the manual clock.
int64_t MonotonicNanoseconds();
int64_t MonotonicMilliseconds();
// A moment in seconds since 1 Jan 1970 as its UTC date and minute, "YYYY-MM-DD HH:MM" (how
// skorwall lists a wall's last change). A conversion only: it reads no clock.
std::string UtcMinuteText(int64_t seconds);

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
