#pragma once
// Waiting without burning the machine: sleep in the operating system until a key arrives on
// the local keyboard, the caller's line has data or changes state, or maxMilliseconds pass.
// On the manual clock with nothing to wait on, the clock is stepped by maxMilliseconds instead.
void WaitForEvent(unsigned maxMilliseconds);
// Milliseconds until the next five-second slot of the clock (the door's next clock event).
unsigned MillisecondsToNextSlot();
