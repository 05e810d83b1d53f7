// Placeholder until the serial driver lands: no driver installed.
#include "platform/serial.h"
void FossilInterrupt(FossilRegisters& r) { r.AX = 0; }
void SerialDriverFromEnvironment() {}
bool SerialStdioIsLine() { return false; }
int SerialWaitFd() { return -1; }
bool SerialHasBufferedInput() { return false; }
void SerialFlush(unsigned) {}
void SerialUseLoopback() {}
void LoopbackReceive(std::string_view) {}
std::string LoopbackTakeSent() { return {}; }
void LoopbackSetCarrier(bool) {}
void LoopbackSetInstalled(bool, bool) {}
void LoopbackSetRoom(bool) {}
void LoopbackSetTimeout(bool) {}
int LoopbackCallCount(uint8_t) { return 0; }
