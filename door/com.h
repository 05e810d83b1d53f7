#pragma once
// The serial link through the FOSSIL driver: activate it for the caller's port, send a byte,
// see whether one has arrived and read it, carrier detect, room to send, flow control.
#include <cstdint>

struct FossilState {
    bool FossilPresent = false;   // the driver answered activation with 1954h
    uint8_t InitService = 0x1C;   // 1Ch or 04h, whichever answered the probe
    uint16_t SentStatus = 0;      // the line status the last transmit answered with
};
extern FossilState Fossil;

bool FossilActivate();
void ComSendByte(uint8_t b);
bool ComCharWaiting();
// Whether a character was waiting when the last byte was sent, from the driver's answer to
// that byte (no further call): the stop-key check right after a character.
bool ComCharWaitingAfterSend();
uint8_t ComReadChar();
bool CarrierPresent();
bool ComTxReady();
void ComSetFlowControl();
