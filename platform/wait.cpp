// Placeholder until the idle wait lands.
#include "platform/wait.h"
#include "platform/clock.h"
void WaitForEvent(unsigned maxMilliseconds) { ManualClockAdvance(maxMilliseconds); }
unsigned MillisecondsToNextSlot() { return 5000 - unsigned(ClockMilliseconds() % 5000); }
