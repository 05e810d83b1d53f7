// Runs of bytes to the caller with the stop-key check after each of them. Where a check could
// find something is known ahead: on the caller's side the driver ends a block after the byte a
// key came with, and its answer to that block (or to a single transmit) tells whether a key
// waits; on the sysop's side the keyboard tells how many of its checks from now on certainly
// find nothing (KeyChecksWithoutLook), and those are skipped as one (SkipKeyChecks).
#include "door/sendrun.h"

#include "door/callerinfo.h"
#include "door/com.h"
#include "door/input.h"
#include "platform/keyboard.h"

#include <algorithm>

namespace {

// The most the block transmit takes in one call (its count is a 16-bit register).
constexpr std::size_t BlockLimit = 0xFFFF;

// How many of the checks from now on certainly find nothing, so that the bytes they follow may
// go to the driver as one block.
std::size_t ChecksFindingNothing(StopKeyCheck check) {
    // In a local call each of the writers' checks asks the driver for its status: one at a time.
    if (check == StopKeyCheck::Writers && CallerInfo.LocalMode) return 0;
    return KeyChecksWithoutLook();
}

// The next check may take a key, or act on a break.
bool CheckMayAct() {
    return KeyChecksWithoutLook() == 0 || (!CallerInfo.LocalMode && ComCharWaitingAfterSend());
}

} // namespace

bool StopKeyTaken(StopKeyCheck check) {
    if (!Keys.StopKeysOn || check == StopKeyCheck::None) return false;
    const bool writer = check == StopKeyCheck::Writers;
    // In a remote call the answer to the character just sent tells whether the caller's key
    // waits. A local call has no caller's key, but the writers still ask the FOSSIL for its
    // status (and leave the answer aside); a file display does not ask.
    bool fromCaller = false;
    if (!CallerInfo.LocalMode)
        fromCaller = ComCharWaitingAfterSend();
    else if (writer)
        static_cast<void>(ComCharWaiting());
    if (!fromCaller && !LocalKeyPressedDuringOutput()) return false;
    // The writers drop a stop key still pending before they read. A file display keeps it, so
    // that DoorReadKeyRaw hands that key back first and it counts once more.
    if (writer) Keys.PendingKey = 0;
    const uint8_t key = UpCaseKey(fromCaller ? DoorReadKeyRaw() : DoorReadLocalKey());
    if (Keys.StopKeys.test(key)) {
        Keys.OutputStopped = true;
        Keys.PendingKey = Keys.DiscardStopKey ? 0 : key;
        return true;
    }
    Keys.OutputStopped = false;
    Keys.PendingKey = 0;
    return false;
}

RunSent SendRun(std::string_view bytes, StopKeyCheck check, RunEcho& echo, CarrierLoss loss) {
    RunSent run;
    while (run.Bytes < bytes.size()) {
        const bool checked = check != StopKeyCheck::None && Keys.StopKeysOn;
        std::size_t n = std::min(bytes.size() - run.Bytes, BlockLimit);
        if (checked) n = std::min(n, ChecksFindingNothing(check) + 1);
        const std::string_view block = bytes.substr(run.Bytes, n);
        std::size_t sent = n;
        if (!CallerInfo.LocalMode) {
            sent = n < 2 ? 0 : ComSendBlock(reinterpret_cast<const uint8_t*>(block.data()), n);
            if (sent == 0) { // one byte, waiting for room as long as the driver's time-out allows
                echo.BeforeLook();
                ComSendByte(uint8_t(block[0]));
                sent = 1;
            }
        }
        echo.Show(block.substr(0, sent));
        run.Bytes += sent;
        if (loss == CarrierLoss::EndsRun && !CallerInfo.LocalMode && !ComCarrierAfterSend())
            run.CarrierLost = true;
        if (checked) {
            SkipKeyChecks(unsigned(sent - 1)); // the checks inside the block find nothing
            if (CheckMayAct()) echo.BeforeLook();
            if (StopKeyTaken(check)) {
                run.Stopped = true;
                return run;
            }
        }
        if (run.CarrierLost) return run;
    }
    return run;
}
