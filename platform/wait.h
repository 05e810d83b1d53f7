#pragma once
// Waiting without burning the machine: sleep in the operating system until a key arrives on
// the local keyboard, the caller's line has data or changes state, or maxMilliseconds pass.
// On the manual clock with nothing to wait on, the clock is stepped by maxMilliseconds instead.
void WaitForEvent(unsigned maxMilliseconds);
// Milliseconds until the next five-second slot of the clock (the door's next clock event).
unsigned MillisecondsToNextSlot();
// The door's pause: the sysop's screen is presented and the caller's line drained (for at most
// the pause itself), then the rest of the pause passes. On the manual clock it only steps it.
void Delay(unsigned milliseconds);
