#pragma once
// The serial driver, standing in for the FOSSIL driver on interrupt 14h. Which line stands
// behind each COM port is the driver's own setting, read from the environment variable FOSSIL
// (COM1=stdio, COM1=fd:3, COM1=tcp:HOST:PORT, COM2=/dev/ttyS1; on Windows COM1=socket:N,
// COM1=handle:N, COM3=\\.\COM3 in place of fd:N and the device path; each optionally with
// +telnet and the caller's character set +utf8, +auto or +auto:MS, several separated by ';').
#include <cstdint>
#include <string>
#include <string_view>

struct FossilRegisters {
    uint16_t AX = 0, BX = 0, CX = 0, DX = 0;
    const uint8_t* EsDi = nullptr; // ES:DI, the buffer of the block transmit (service 19h)
};
// The block transmit (19h) answers the bytes taken in AX and, as this driver's own addition, the
// status word in BX as the status service (03h) would give it right after: the door's stop-key
// check after a block reads it, as it reads AX after a single transmit (01h).
void FossilInterrupt(FossilRegisters& r); // AH = service, AL = data, DX = port

// AX after an initialisation (services 1Ch and 04h) when a FOSSIL answered.
constexpr uint16_t FossilSignature = 0x1954;
// Bits of AX as the status (03h) and transmit (01h) services return it.
constexpr uint16_t FossilStatusCarrier = 0x0080; // AL bit 7: carrier detect
constexpr uint16_t FossilStatusData = 0x0100;    // AH bit 0: a received byte is waiting
constexpr uint16_t FossilStatusRoom = 0x2000;    // AH bit 5: room in the transmit buffer
// AH bit 7: the transmit timed out. The status service sets it too, as this driver's own
// addition, while the transmit buffer is full and the line has taken nothing for the time-out.
constexpr uint16_t FossilStatusTimeout = 0x8000;
// The command line's --charset=cp437|utf8|auto|auto:MS: the caller's character set for the port
// the door activates, winning over the FOSSIL setting's "+utf8" or "+auto". False for another.
bool SerialCharsetOption(std::string_view name);
// How the active port's character set was chosen, one line for the debug log; empty when the
// port speaks CP437 because nothing else was asked for.
std::string SerialCharsetReport();

// The caller's line as the host hands it over: a descriptor on a POSIX host; on Windows a SOCKET
// or a HANDLE, which are pointer-sized. The words for it in the door's messages, and the largest
// number the command line and the drop file take for one (a Windows handle's value stays far
// below nine digits).
using LineHandle = std::intptr_t;
#ifdef _WIN32
constexpr const char* LineHandleWord = "handle";
constexpr const char* LineKinds = "a socket or a COM port";
constexpr LineHandle LineHandleLargest = 999999999;
#else
constexpr const char* LineHandleWord = "descriptor";
constexpr const char* LineKinds = "a socket, a terminal or a pipe";
constexpr LineHandle LineHandleLargest = 1 << 20;
#endif

// Sets the driver up from the environment variable FOSSIL (called once by the program).
void SerialDriverFromEnvironment();
bool SerialStdioIsLine(); // some port is configured as standard input/output
// The caller's line named on the command line or in the drop file: the real driver with the one
// port (0 = COM1) on the inherited line handle (0 on a POSIX host: standard input and output),
// in place of whatever FOSSIL said.
void SerialUseDescriptor(int port, LineHandle handle, bool telnet);
bool SerialDescriptorIsOpen(LineHandle handle);
// What an open line handle is when it cannot be a caller's line ("a regular file", "a
// directory", "a device that is not a terminal", ...); "" for one of LineKinds.
std::string SerialNotALine(LineHandle handle);
// Why the line FOSSIL names for a port (0 = COM1) was refused as no line, one line for the
// sysop; "" when it was not (it opened, failed otherwise, or none was named).
std::string SerialLineRefusal(int port);
// Descriptor to sleep on for the active port, or -1: readable when the line has data or hung
// up, and also when output waiting in the driver's transmit buffer can go out.
int SerialWaitFd();
bool SerialHasBufferedInput();              // received bytes already taken from the descriptor wait
void SerialFlush(unsigned maxMilliseconds); // drain the transmit buffer before the end
// When the idle wait must look at the line again although nothing arrives: an unfinished escape
// sequence from the caller ends then (a lone ESC becomes the key). ~0u when nothing waits.
unsigned SerialWakeMilliseconds();
// Sleeps until the transmit buffer of the active port may have room again, at most
// maxMilliseconds (on the loopback: a pause of the clock, Delay).
void SerialWaitForRoom(unsigned maxMilliseconds);

// The loopback backend for in-process tests (the default until SerialDriverFromEnvironment).
void SerialUseLoopback();
void LoopbackReceive(std::string_view bytes); // bytes the caller "types"
// Bytes the caller types while the sentBytes-th byte from now goes out (the stop key that
// comes in the middle of a display).
void LoopbackReceiveAfterSent(std::size_t sentBytes, std::string_view bytes);
// The carrier drops with the byte sentBytes from now; a block transmit stops after it.
void LoopbackLoseCarrierAfterSent(std::size_t sentBytes);
std::string LoopbackTakeSent(); // bytes the door sent so far
void LoopbackSetCarrier(bool up);
void LoopbackSetInstalled(bool installed, bool answersAlternative = true);
void LoopbackSetRoom(bool room);                   // room in the transmit buffer
void LoopbackSetRoomFor(std::size_t bytes);        // room for so many bytes, then none
void LoopbackSetTimeout(bool timeout);             // transmit reports time-out (AH bit 7)
int LoopbackCallCount(uint8_t service);            // how often a service was called
FossilRegisters LoopbackLastCall(uint8_t service); // registers of its last call, as passed in
