#pragma once
// The serial link through the FOSSIL driver: activate it for the caller's port, send a byte,
// see whether one has arrived and read it, carrier detect, room to send, flow control.
#include <cstddef>
#include <cstdint>

struct FossilState {
    bool FossilPresent = false;    // the driver answered activation with 1954h
    uint8_t InitService = 0x1C;    // 1Ch or 04h, whichever answered the probe
    uint16_t SentStatus = 0;       // the line status the last transmit answered with
    bool TransmitTimedOut = false; // ComSendByte: the line timed out, or a wait for room was
                                   // cut by an end signal; the rest is not waited for
    bool operator==(const FossilState&) const = default;
};
extern FossilState Fossil;

bool FossilActivate();
void ComSendByte(uint8_t b);
// A run of bytes in one call (block transmit, no wait): the driver takes what it can up to the
// next byte after which a key could be seen; returns how many it took (0: send them one by one).
// SendRun (door/sendrun.h) is its caller.
std::size_t ComSendBlock(const uint8_t* bytes, std::size_t count);
bool ComCharWaiting();
// Whether a character was waiting when the last byte was sent, from the driver's answer to
// that byte or block (no further call): what SendRun's check right after a character reads.
bool ComCharWaitingAfterSend();
bool ComCarrierAfterSend(); // likewise, whether the carrier was there
uint8_t ComReadChar();
bool CarrierPresent();
bool ComTxReady();
void ComSetFlowControl();
