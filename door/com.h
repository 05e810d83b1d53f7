#pragma once
// The serial link through the FOSSIL driver: activate it for the caller's port, send a byte,
// see whether one has arrived and read it, carrier detect, room to send, flow control.
#include <cstdint>

struct FossilState {
    bool FossilPresent = false;   // the driver answered activation with 1954h
    uint8_t InitService = 0x1C;   // 1Ch or 04h, whichever answered the probe
    bool TransmitTimedOut = false; // ComSendByte: the line timed out, or a wait for room was
                                   // cut by an end signal; the rest is not waited for
};
extern FossilState Fossil;

bool FossilActivate();
void ComSendByte(uint8_t b);
bool ComCharWaiting();
uint8_t ComReadChar();
bool CarrierPresent();
bool ComTxReady();
void ComSetFlowControl();
