// The serial driver's services on interrupt 14h, and the loopback line of in-process tests.
// FossilInterrupt hands each call to the backend in use: the loopback (the default) or the
// real driver that SerialDriverFromEnvironment sets up (platform/serial_driver.cpp).
#include "platform/serial.h"
#include "platform/clock.h"
#include "platform/halt.h"
#include "platform/serial_internal.h"

#include <array>
#include <cstdint>
#include <cstdlib>

namespace {

struct LoopbackRecord {
    bool Installed = true;           // LoopbackSetInstalled
    bool AnswersAlternative = true;  // LoopbackSetInstalled: service 1Ch answers too
    bool Carrier = true;             // LoopbackSetCarrier
    bool Room = true;                // LoopbackSetRoom, LoopbackSetRoomFor; cleared when the
                                     // bytes RoomLeft allowed have been taken
    std::size_t RoomLeft = SIZE_MAX; // LoopbackSetRoomFor: bytes the line takes before it is full
    uint64_t FullSinceMs = 0;        // the clock when the line last took a byte or room went
    bool TimedOut = false;           // a transmit timed out: only the grace is waited from then
    bool Timeout = false;            // LoopbackSetTimeout
    std::string Received;            // LoopbackReceive appends, service 02h takes
    std::string Sent;                // service 01h appends, LoopbackTakeSent takes
    std::size_t SentCount = 0;       // bytes services 01h and 19h took in all
    std::size_t LateAt = 0;          // LoopbackReceiveAfterSent: Late arrives with this byte
    std::string Late;
    std::size_t CarrierLostAt = 0; // LoopbackLoseCarrierAfterSent: the carrier drops with this byte
    std::array<int, 256> Calls{};  // every service call counts here
    std::array<FossilRegisters, 256> LastCall{};
};
LoopbackRecord Loopback;

struct SerialRecord {
    bool UseLoopback = true; // cleared by SerialDriverFromEnvironment, set by SerialUseLoopback
};
SerialRecord Serial;

uint16_t LoopbackStatus() {
    return uint16_t((Loopback.Received.empty() ? 0 : FossilStatusData) |
                    (Loopback.Room ? FossilStatusRoom : 0) |
                    (Loopback.Carrier && !HangupSignalled() ? FossilStatusCarrier : 0));
}

// The real driver's rule on the door's clock: a line without room has taken nothing for the
// time-out (after a time-out, for the grace).
bool LoopbackStalled() {
    const unsigned limitMs = Loopback.TimedOut ? TransmitGraceMs : TransmitTimeoutMs;
    return !Loopback.Room && ClockMilliseconds() - Loopback.FullSinceMs >= limitMs;
}

// The line takes one byte; room goes with the last byte LoopbackSetRoomFor allowed.
void LoopbackTake(uint8_t b) {
    Loopback.Sent += char(b);
    if (++Loopback.SentCount == Loopback.LateAt) Loopback.Received += Loopback.Late;
    if (Loopback.SentCount == Loopback.CarrierLostAt) Loopback.Carrier = false;
    if (Loopback.Room && Loopback.RoomLeft != SIZE_MAX && --Loopback.RoomLeft == 0) {
        Loopback.Room = false;
        Loopback.FullSinceMs = ClockMilliseconds();
    }
}

void LoopbackInterrupt(FossilRegisters& r) {
    uint8_t service = uint8_t(r.AX >> 8);
    Loopback.Calls[service]++;
    Loopback.LastCall[service] = r;
    switch (service) {
    case 0x1C: // initialise, alternative service
    case 0x04: // initialise, standard service
        if (Loopback.Installed && (service == 0x04 || Loopback.AnswersAlternative))
            r.AX = FossilSignature;
        break;
    case 0x01: // transmit, waiting for room (the loopback holds what the line did not take)
        if (Loopback.Timeout) {
            r.AX = FossilStatusTimeout;
        } else if (LoopbackStalled()) {
            if (!Loopback.TimedOut) Loopback.FullSinceMs = ClockMilliseconds(); // the grace
            Loopback.TimedOut = true;
            r.AX = FossilStatusTimeout;
        } else {
            LoopbackTake(uint8_t(r.AX & 0xFF));
            r.AX = LoopbackStatus(); // the status word, as service 03h would give it now
        }
        break;
    case 0x02: // receive, waiting for a byte (an empty loopback gives 0)
        if (Loopback.Received.empty()) {
            r.AX = FossilStatusTimeout;
        } else {
            r.AX = uint8_t(Loopback.Received[0]);
            Loopback.Received.erase(0, 1);
        }
        break;
    case 0x03: // status; like the real driver's, it tells a sender that the line stalled
        r.AX = uint16_t(LoopbackStatus() | (LoopbackStalled() ? FossilStatusTimeout : 0));
        break;
    case 0x0F: // flow control: nothing to change on the loopback
        break;
    case 0x19: // block transmit, no wait: stops after the first byte a typed key is there for
        r.AX = 0;
        if (!Loopback.Room || Loopback.Timeout) {
            r.BX = LoopbackStatus();
            break;
        }
        while (r.AX < r.CX && Loopback.Room) {
            LoopbackTake(r.EsDi[r.AX++]);
            if (!Loopback.Received.empty() || !Loopback.Carrier) break;
        }
        r.BX = LoopbackStatus(); // the status word, as service 03h would give it now
        break;
    default:
        break;
    }
}

} // namespace

void FossilInterrupt(FossilRegisters& r) {
    if (Serial.UseLoopback)
        LoopbackInterrupt(r);
    else
        DriverInterrupt(r);
}

void SerialDriverFromSetting(std::string_view setting) {
    Serial.UseLoopback = false;
    DriverConfigure(setting);
}

void SerialDriverFromEnvironment() {
    const char* setting = std::getenv("FOSSIL");
    SerialDriverFromSetting(setting ? setting : "");
    // Borrowed descriptors get their flags (and a terminal its settings) back at the end.
    static bool registered = false;
    if (!registered) std::atexit(SerialDriverClose);
    registered = true;
}

void SerialUseDescriptor(int port, LineHandle handle, bool telnet) {
    const std::string line = LineSettingOf(handle);
    SerialDriverFromSetting("COM" + std::to_string(port + 1) + "=" + line +
                            (telnet ? "+telnet" : ""));
}

bool SerialStdioIsLine() {
    return !Serial.UseLoopback && DriverStdioIsLine();
}
int SerialWaitFd() {
    return Serial.UseLoopback ? -1 : DriverWaitFd();
}
bool SerialHasBufferedInput() {
    return Serial.UseLoopback ? !Loopback.Received.empty() : DriverHasBufferedInput();
}
unsigned SerialWakeMilliseconds() {
    return Serial.UseLoopback ? ~0u : DriverWakeMilliseconds();
}
void SerialFlush(unsigned maxMilliseconds) {
    if (!Serial.UseLoopback) DriverFlush(maxMilliseconds);
}

void SerialWaitForRoom(unsigned maxMilliseconds) {
    if (Serial.UseLoopback)
        ClockPause(maxMilliseconds);
    else
        DriverWaitForRoom(maxMilliseconds);
}

bool SerialCharsetOption(std::string_view name) {
    LineCharset charset;
    unsigned probeMs = 0;
    if (!CharsetFromSetting(name, &charset, &probeMs)) return false;
    SerialSetCharset(charset, probeMs);
    return true;
}

std::string SerialCharsetReport() {
    return Serial.UseLoopback ? std::string() : DriverCharsetReport();
}

void SerialUseLoopback() {
    SerialDriverClose();
    SerialSetTransmitTimeout(TransmitTimeoutMs, TransmitGraceMs);
    SerialClearCharset();
    Loopback = LoopbackRecord{};
    Serial.UseLoopback = true;
}
void LoopbackReceive(std::string_view bytes) {
    Loopback.Received += bytes;
}
void LoopbackReceiveAfterSent(std::size_t sentBytes, std::string_view bytes) {
    Loopback.LateAt = Loopback.SentCount + sentBytes;
    Loopback.Late = std::string(bytes);
}
void LoopbackLoseCarrierAfterSent(std::size_t sentBytes) {
    Loopback.CarrierLostAt = Loopback.SentCount + sentBytes;
}
std::string LoopbackTakeSent() {
    std::string sent;
    sent.swap(Loopback.Sent);
    return sent;
}
void LoopbackSetCarrier(bool up) {
    Loopback.Carrier = up;
}
void LoopbackSetInstalled(bool installed, bool answersAlternative) {
    Loopback.Installed = installed;
    Loopback.AnswersAlternative = answersAlternative;
}
void LoopbackSetRoom(bool room) {
    if (Loopback.Room && !room) Loopback.FullSinceMs = ClockMilliseconds();
    Loopback.Room = room;
    Loopback.RoomLeft = SIZE_MAX;
}
void LoopbackSetRoomFor(std::size_t bytes) {
    LoopbackSetRoom(bytes != 0);
    if (bytes != 0) Loopback.RoomLeft = bytes;
}
void LoopbackSetTimeout(bool timeout) {
    Loopback.Timeout = timeout;
}
int LoopbackCallCount(uint8_t service) {
    return Loopback.Calls[service];
}
FossilRegisters LoopbackLastCall(uint8_t service) {
    return Loopback.LastCall[service];
}
