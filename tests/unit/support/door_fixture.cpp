#include "unit/support/door_fixture.h"

#include "door/callerinfo.h"
#include "door/startup.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/serial.h"

void ResetDoorWorld() {
    ConsoleUseMemory();
    ScreenReset(LocalScreen);
    KeyboardUseScript();
    SerialUseLoopback();
    SetManualClockHook(nullptr);
    UseManualClock(2026, 12, 22, 12, 0, 30);
    ResetDoorState();
    ExitProc = nullptr;
    ExitCode = 0;
    ErrorAddrSet = false;
    ClearSignalFlags();  // a hangup caught by one test must not drop the next one's carrier
}

void UseRemoteCaller(uint8_t graphicsMode) {
    CallerInfo.LocalMode = false;
    CallerInfo.GraphicsMode = graphicsMode;
    LoopbackSetInstalled(true);
    LoopbackSetCarrier(true);
    LoopbackSetRoom(true);
    LoopbackSetTimeout(false);
}

int HaltCodeOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const HaltUnwind& h) {
        return h.Code;
    }
    return -1;
}
