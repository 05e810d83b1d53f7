/*
 * Puts the door into a known state for a test and turns a halt, which arrives as a HaltUnwind
 * exception, into a plain return value.
 */
#include "unit/support/door_fixture.h"
#include "unit/support/in_memory_door.h"

#include "door/callerinfo.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/serial.h"

void ResetDoorWorld() {
    ResetInMemoryDoor();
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
        // Other exceptions pass through to the caller.
        body();
    } catch (const HaltUnwind& h) {
        return h.Code;
    }
    return -1;
}
