// The idle wait: the door polls its clock between sleeps in the operating system on the keyboard
// and the caller's line (WaitForDescriptors, platform/wait.cpp and its Windows twin), so an idle
// node costs almost nothing. On the manual clock nothing sleeps: the clock is stepped instead, so
// a test's forgotten wait runs into the door's time limits at once. Also the door's pause, Delay,
// which brings both screens up to date before the time passes.
#include "platform/wait.h"

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "platform/serial.h"
#include "platform/wait_internal.h"

#include <algorithm>

void WaitForEvent(unsigned maxMilliseconds) {
    // The caller's line is written out before the sysop's screen is drawn, so a key's echo
    // does not wait for the drawing.
    const bool lineData = SerialHasBufferedInput();
    PresentScreen();
    if (lineData || KeyboardHasBufferedKeys() || PendingSignal != 0) return;
    const unsigned timeout =
        std::min({maxMilliseconds, KeyboardWakeMilliseconds(), SerialWakeMilliseconds()});
    const int fds[] = {KeyboardWaitFd(), SerialWaitFd()};
    if (ManualClockActive()) {
        if (WaitForDescriptors(fds, 0) != 0) return;
        ManualClockAdvance(timeout);
        return;
    }
    WaitForDescriptors(fds, timeout);
}

// The door's clock events fall on the five-second slots of the hour ((minute*60+second) div 5
// changes); minute changes are among them.
unsigned MillisecondsToNextSlot() {
    const DosTime t = GetTime();
    const unsigned into = unsigned(t.Second % 5) * 1000 + unsigned(t.Hundredths) * 10;
    return std::max(1u, 5000 - into);
}

void Delay(unsigned milliseconds) {
    if (ManualClockActive()) {
        ManualClockAdvance(milliseconds);
        return;
    }
    if (milliseconds == 0) return;
    // While the door pauses, the sysop's screen is current and the caller gets what was sent
    // before the pause (the closing screen, the inactivity bells): the line is drained first,
    // for at most the pause itself.
    PresentScreen();
    const uint64_t start = ClockMilliseconds();
    SerialFlush(milliseconds);
    const uint64_t spent = ClockMilliseconds() - start;
    if (spent < milliseconds) ClockPause(unsigned(milliseconds - spent));
}
