// The door's serial link: every call goes to the FOSSIL driver on interrupt 14h for the
// caller's port (CallerInfo.ComPort in DX); a local call never touches the line for sending.
#include "door/com.h"
#include "door/callerinfo.h"
#include "door/exitcodes.h"
#include "door/log.h"
#include "platform/clock.h"
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "platform/serial.h"

#include <algorithm>

FossilState Fossil;

namespace {

constexpr uint16_t ProbeAllPorts = 0x00FF;
// Without OUTBUFF the door waits for room before each byte, until the driver's status says the
// line has taken nothing for its time-out; the transmit then reports the time-out.
constexpr unsigned RoomPollMs = 50;
// Once an end signal has come, a wait for room lasts this long at most: the door is ending.
constexpr uint64_t SignalRoomWaitMs = 2000;

FossilRegisters Call(uint8_t service, uint8_t data = 0) {
    FossilRegisters r; // cleared to zero
    r.AX = uint16_t(service << 8 | data);
    r.DX = CallerInfo.ComPort;
    FossilInterrupt(r);
    return r;
}

bool Initialise(uint8_t service, uint16_t port) {
    FossilRegisters r;
    r.AX = uint16_t(service << 8);
    r.BX = 0;
    r.DX = port;
    FossilInterrupt(r);
    return r.AX == FossilSignature;
}

uint16_t LineStatus() {
    return Call(0x03).AX;
}

} // namespace

bool FossilActivate() {
    if (CallerInfo.LocalMode) {
        Fossil.FossilPresent = true;
        return true;
    }
    // The probes only choose the service; activating the caller's port decides.
    Fossil.FossilPresent = Initialise(0x1C, ProbeAllPorts);
    if (!Fossil.FossilPresent) {
        Fossil.InitService = 0x04;
        Fossil.FossilPresent = Initialise(0x04, ProbeAllPorts);
    } else {
        Fossil.InitService = 0x1C;
    }
    Fossil.FossilPresent = Initialise(Fossil.InitService, CallerInfo.ComPort);
    // The caller's character set, when anything but CP437 was asked for (auto asks the terminal
    // while the port is activated).
    const std::string charset = SerialCharsetReport();
    if (Fossil.FossilPresent && !charset.empty()) WriteDebugLog(charset);
    return Fossil.FossilPresent;
}

// The first transmit time-out ends the call. After it the driver waits only its short grace for
// the line, so the exit chain's closing screen goes out to a caller who reads again, and a byte
// that still finds no room is dropped.
void ComSendByte(uint8_t b) {
    if (CallerInfo.LocalMode) return;
    if (!CallerInfo.OutputBuffered && !ComTxReady()) {
        uint64_t start = ClockMilliseconds();
        for (uint16_t status; !((status = LineStatus()) & FossilStatusRoom);) {
            if (status & FossilStatusTimeout) break; // the transmit below reports it
            // Once an end signal has come, the door is ending: a short wait, then none at all.
            if (PendingSignal != 0 &&
                (Fossil.TransmitTimedOut || ClockMilliseconds() - start >= SignalRoomWaitMs)) {
                Fossil.TransmitTimedOut = true;
                return;
            }
            LocalKeyPressed(); // Ctrl-Break (and SIGTERM) end a long wait through this check
            SerialWaitForRoom(RoomPollMs);
        }
    }
    const uint16_t status = Call(0x01, b).AX;
    if (status & FossilStatusTimeout) {
        if (Fossil.TransmitTimedOut) return;
        Fossil.TransmitTimedOut = true;
        Halt(ExitCtsTimeout);
    }
    Fossil.SentStatus = status;
}

std::size_t ComSendBlock(const uint8_t* bytes, std::size_t count) {
    if (CallerInfo.LocalMode) return count;
    FossilRegisters r;
    r.AX = 0x1900;
    r.CX = uint16_t(std::min<std::size_t>(count, 0xFFFF));
    r.DX = CallerInfo.ComPort;
    r.EsDi = bytes;
    FossilInterrupt(r);
    if (r.AX != 0) Fossil.SentStatus = r.BX; // the status word after the block
    return r.AX;
}

bool ComCharWaitingAfterSend() {
    return (Fossil.SentStatus & FossilStatusData) != 0;
}

bool ComCarrierAfterSend() {
    return (Fossil.SentStatus & FossilStatusCarrier) != 0;
}

bool ComCharWaiting() {
    return (LineStatus() & FossilStatusData) != 0;
}

uint8_t ComReadChar() {
    return uint8_t(Call(0x02).AX & 0xFF);
}

bool CarrierPresent() {
    return (LineStatus() & FossilStatusCarrier) != 0;
}

bool ComTxReady() {
    if (CallerInfo.LocalMode) return true;
    return (LineStatus() & FossilStatusRoom) != 0;
}

// CTS/RTS in hardware, no XON/XOFF either way.
void ComSetFlowControl() {
    Call(0x0F, 0x02);
}
