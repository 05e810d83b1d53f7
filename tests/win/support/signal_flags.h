#pragma once
// The signal flags the serial driver reads (platform/halt.h), for a test executable of the
// Windows build linked without the console's signals module: no signal ever comes. Included by
// one source file of each executable that needs them; an executable that links the signals
// module includes it not.
#include "platform/halt.h"

volatile int PendingSignal = 0;
bool HangupSignalled() {
    return false;
}
