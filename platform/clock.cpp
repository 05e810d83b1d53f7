// Placeholder until the clock seam lands: a manual clock only.
#include "platform/clock.h"
static uint64_t Millis = 0;
static bool Manual = true;
static ClockStepHook Hook = nullptr;
DosDate GetDate() { return DosDate{2026, 12, 22, 2}; }
DosTime GetTime() {
    uint64_t s = Millis / 1000;
    return DosTime{uint16_t(12 + (s / 3600) % 12), uint16_t((s / 60) % 60), uint16_t(s % 60),
                   uint16_t((Millis % 1000) / 10)};
}
void Delay(unsigned ms) { ManualClockAdvance(ms); }
uint64_t ClockMilliseconds() { return Millis; }
void UseSystemClock() { Manual = false; }
void UseManualClock(int, int, int, int, int, int, int) { Manual = true; Millis = 0; }
bool ManualClockActive() { return Manual; }
void ManualClockAdvance(unsigned ms) { Millis += ms; if (Hook) Hook(); }
void SetManualClockHook(ClockStepHook hook) { Hook = hook; }
