// Placeholder: a local call never touches the line.
#include "door/com.h"
#include "door/callerinfo.h"
FossilState Fossil;
bool FossilActivate() { Fossil.FossilPresent = CallerInfo.LocalMode; return Fossil.FossilPresent; }
void ComSendByte(uint8_t) {}
bool ComCharWaiting() { return false; }
uint8_t ComReadChar() { return 0; }
bool CarrierPresent() { return true; }
bool ComTxReady() { return true; }
void ComSetFlowControl() {}
