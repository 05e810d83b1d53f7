#pragma once
// The door on its in-memory backends with every record at its start values: the local screen,
// a scripted keyboard, the loopback line and a manual clock at 22 Dec 2026 12:00:30. Shared by
// the unit-test fixture and the fuzz targets, which link no test framework.
#include "door/reset.h"
#include "game/doormain.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/serial.h"

inline void ResetInMemoryDoor() {
    ConsoleUseMemory();
    ScreenReset(LocalScreen);
    KeyboardUseScript();
    SerialUseLoopback();
    SetManualClockHook(nullptr);
    UseManualClock(2026, 12, 22, 12, 0, 30);
    ResetDoorState();
    ResetGameState();
    ExitProc = nullptr;
    ExitCode = 0;
    ErrorAddrSet = false;
    ClearSignalFlags(); // a hangup caught by one run must not drop the next one's carrier
}
