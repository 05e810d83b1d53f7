#pragma once
// Inside the serial driver: the ports and their buffers, the line kinds behind them, the
// telnet layer, and the setters the driver's own tests use.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#ifdef _WIN32
#include <windows.h>
#include <winsock2.h>
#else
#include <termios.h>
#endif

#include "platform/charset.h"
#include "platform/serial.h"

struct FossilRegisters;

// ---- Telnet (platform/telnet.cpp) ------------------------------------------------------------

constexpr uint8_t TelnetIac = 255, TelnetDont = 254, TelnetDo = 253, TelnetWont = 252,
                  TelnetWill = 251, TelnetSb = 250, TelnetSe = 240;
constexpr uint8_t TelnetOptBinary = 0, TelnetOptEcho = 1, TelnetOptSga = 3;
// The longest subnegotiation taken: the options a client may send one for (terminal type,
// window size, speed) fit many times over. One that goes on longer lost its IAC SE; it is
// dropped there, and what follows is data again, so that no later key is swallowed.
constexpr uint16_t TelnetSubLimit = 512;

enum class TelnetParse : uint8_t {
    Data,   // plain data
    DataCr, // a CR was passed on; a LF or NUL right after it is dropped
    Iac,    // IAC seen
    Option, // IAC WILL/WONT/DO/DONT seen, the option byte follows (Command holds the verb)
    Sub,    // inside IAC SB ... (contents are dropped)
    SubIac, // IAC inside a subnegotiation
};

struct TelnetState {
    TelnetParse State = TelnetParse::Data; // set by TelnetDecode
    uint8_t Command = 0;                   // the verb waiting for its option byte
    uint16_t SubLength = 0; // bytes of the subnegotiation so far; set by TelnetDecode
    // Our side of BINARY, ECHO and SGA: offered (WILL sent, no answer yet) or on.
    bool LocalOffered[4] = {}; // set by TelnetOffer, cleared by the peer's answer
    bool LocalOn[4] = {};      // set when the peer says DO, cleared by DONT
    // The peer's side of BINARY and SGA: asked for (DO sent, no answer yet) or on.
    bool PeerAsked[4] = {}; // set by TelnetOffer, cleared by the peer's answer
    bool PeerOn[4] = {};    // set when the peer says WILL, cleared by WONT
};

// Takes telnet commands out of raw bytes arriving from the line. Data bytes go to data[],
// answers are appended to out. Returns the number of data bytes written, never more than
// raw.size().
std::size_t TelnetDecode(TelnetState& t, std::string_view raw, uint8_t* data, std::string& out);
// The offers sent when the port is initialised: WILL ECHO, WILL SGA, WILL BINARY, DO BINARY.
std::string TelnetOffer(TelnetState& t);

// ---- Lines (platform/serial_lines.cpp) -------------------------------------------------------

enum class IoResult { Done, WouldBlock, Closed };

struct SerialPortRecord;
// The operations of one kind of line. Every kind reads and writes without blocking.
struct LineOps {
    const char* Name;
    // Reads up to n bytes; *got receives the count (0 with WouldBlock or Closed).
    IoResult (*Read)(SerialPortRecord& p, uint8_t* buf, std::size_t n, std::size_t* got);
    IoResult (*Write)(SerialPortRecord& p, const uint8_t* buf, std::size_t n, std::size_t* put);
    // Modem carrier detect where the line has one; true otherwise (hang-up decides then).
    bool (*ModemCarrier)(SerialPortRecord& p);
    void (*SetHardwareFlow)(SerialPortRecord& p);
    void (*Close)(SerialPortRecord& p); // gives back what opening changed
};

#ifdef _WIN32
// What a line needs on Windows beside its handle: the event the idle wait sleeps on, and for a
// COM port its overlapped operations and the settings to give back.
constexpr std::size_t ComChunk = 4096; // the most one overlapped COM write takes
struct WindowsLine {
    HANDLE Event = nullptr;   // socket: its WSAEVENT; COM: set by each of its operations (open)
    bool Adopted = false;     // the socket is our duplicate of the inherited one, closed at the end
    bool CloseSeen = false;   // socket: FD_CLOSE came; the line is readable until the door reads
    bool Com = false;         // a COM port (overlapped I/O), not a socket
    OVERLAPPED Waking{};      // COM: the one-byte read in flight while WakePending: the first byte
    bool WakePending = false; // that comes ends it, and sets Event
    uint8_t WakeByte = 0;
    OVERLAPPED Reading{};  // COM: a read of what the port holds, with an event of its own
    OVERLAPPED CommWait{}; // COM: WaitCommEvent for the carrier, in flight while CommWaiting
    DWORD CommEvents = 0;
    bool CommWaiting = false;
    bool CommWatchFailed = false; // the port cannot tell its carrier's changes (a pty under Wine)
    OVERLAPPED Writing{};         // COM: the write in flight while WritePending, from WriteBuf
    bool WritePending = false;
    bool SavedDcbValid = false; // COM: its settings and time-outs to give back
    DCB SavedDcb{};
    COMMTIMEOUTS SavedTimeouts{};
    uint8_t WriteBuf[ComChunk];
};
#endif

constexpr std::size_t SerialTxSize = 16384;
constexpr std::size_t SerialRxSize = 4096;

struct SerialPortRecord {
    bool Configured = false;      // set by SerialDriverFromSetting
    bool Open = false;            // the line opened (SerialOpenLine)
    bool Telnet = false;          // "+telnet" in the setting
    bool Initialised = false;     // set by the first initialise service for the port
    bool CarrierUp = false;       // set at open; cleared on close or hang-up of the far end
    bool HardwareFlow = false;    // service 0Fh asked for CTS/RTS
    std::string Setting;          // the value after "COMn=", for messages
    std::string NotALine;         // what the line named is, when it is no line (SerialOpenLine)
    const LineOps* Ops = nullptr; // set by SerialOpenLine
    LineHandle ReadFd = -1, WriteFd = -1; // set by SerialOpenLine
    bool OwnsFds = false;                 // the driver opened them (tcp, device) and closes them
    int SavedReadFlags = -1, SavedWriteFlags = -1; // file status flags to give back
    bool SavedTermiosValid = false;
#ifdef _WIN32
    WindowsLine Win; // the Windows line's events and overlapped I/O (platform/win/serial_lines.cpp)
#else
    termios SavedTermios{}; // a tty's settings to give back
#endif

    std::size_t TxStart = 0, TxEnd = 0; // Tx[TxStart..TxEnd) waits to go out
    std::size_t RxStart = 0, RxEnd = 0; // Rx[RxStart..RxEnd) was taken in, not yet read
    TelnetState TelnetIn;               // the telnet parser (TelnetDecode)

    bool ModemCd = true;             // the modem's DCD as last read (ModemCarrier, in Pump)
    uint32_t TransmitsSincePump = 0; // transmit calls since the line was last read (Pump)
    uint32_t StatusSincePump = 0;    // status calls since then
    uint64_t LastPumpNs = 0;         // when the line was last read (with a watch: written out)
    int Watch = -1; // the active port's readiness watch (WatchPort); -1: read by the counts above

    // The caller's character set: "+utf8" or "+auto" in the setting (SerialDriverFromSetting);
    // at the port's first activation the command line's choice wins and auto is settled by
    // asking the terminal (AskTheTerminal).
    LineCharset Charset = LineCharset::Cp437;
    unsigned ProbeMs = 0;        // "+auto:MS": auto's wait for the answers; 0: the line's own
    std::string CharsetChoice;   // how it was chosen, for the debug log; "" for the default
    Utf8Output CharsetOut;       // utf8: the state of the bytes sent (LineOutBytes)
    Utf8Decoder CharsetIn;       // utf8: the state of the bytes received (LineInBytes)
    CursorAnswers Answers;       // auto: the terminal's answers, taken out of what arrives
    uint64_t AnswersUntilNs = 0; // auto: answers are looked for until then (0: not at all)
    CallerEscapes Escapes;       // the caller's escape sequences, taken out (TakeLineIn)
    uint64_t EscapeSinceNs = 0;  // when the read that left one unfinished came (TakeLineIn)
    bool Sending = false;        // a transmit since the door last slept (set by transmit, cleared
                                 // before a sleep)
    bool LineDrained = false;    // the last read took all the line held (PumpIn); cleared before
                                 // a sleep
    bool TimedOut = false;       // a transmit timed out: the rest of the call gets only the
                                 // grace (Transmit)
    bool OutputWaits = false;    // output waited in the buffer after the last write-out (PumpOut)
    uint64_t WaitingSinceNs = 0; // while OutputWaits: since then the line has taken nothing
                                 // (PumpOut; Transmit, at a time-out)

    // The buffers come last, so the fields every call looks at share a few cache lines.
    uint8_t Tx[SerialTxSize]; // transmit buffer
    uint8_t Rx[SerialRxSize]; // receive buffer: data bytes
};

// Opens the line named by p.Setting (without "+telnet"); on failure returns false and sets
// *message to the reason. Only a socket, a terminal or a pipe is a line: anything else is
// refused with p.NotALine set to what it is.
bool SerialOpenLine(SerialPortRecord& p, std::string_view target, std::string* message);
void SerialCloseLine(SerialPortRecord& p);
// The parts of a line's setting that read the same on every host (platform/serial_driver.cpp):
// "HOST:PORT" or "[V6 ADDRESS]:PORT", both parts there; a number of at most `most` digits.
bool TcpHostPort(std::string_view where, std::string* host, std::string* port);
bool LineNumber(std::string_view digits, std::size_t most, LineHandle* value);
// The kinds of line a FOSSIL setting may name on this host, and their forms for its messages.
bool LineTargetKnown(std::string_view target);
// The setting that names an inherited line handle: fd:N (0: stdio) on a POSIX host, handle:N on
// Windows, where the handle says whether it is a socket or a COM port.
std::string LineSettingOf(LineHandle handle);
#ifdef _WIN32
constexpr const char* LineTargetForms =
    "stdio, socket:N, handle:N, tcp:HOST:PORT or a device such as \\\\.\\COM3";
#else
constexpr const char* LineTargetForms = "stdio, fd:N, tcp:HOST:PORT or a device path";
#endif

// ---- Waiting on the line (with the kinds of line: platform/serial_lines.cpp) -----------------

// Once before the first line opens: a line that dies under a write must show as a lost carrier,
// never end the program; the system's network layer ready.
void LinesStart();
// Sleeps until the line has input or hung up (input), or can take more (output), at most
// timeoutMs. 1 when it may have, 0 when the time ran out, -1 when a signal interrupted.
int LineWait(SerialPortRecord& p, bool input, bool output, int timeoutMs);
// The idle wait's view of the active port: started when a port becomes active (with p.Watch,
// its readiness watch, where the host has one), told whether output waits to go out, stopped
// before the lines close.
void LineWatchStart(SerialPortRecord& p);
void LineWatchOutput(SerialPortRecord& p, bool outputWaits);
void LineWatchStop();
// The number the idle wait sleeps on for the active port p (platform/wait_internal.h): ready when
// the line has data or hung up, and, while output waits, when the line can take more.
int LineWaitFd(SerialPortRecord& p, bool outputWaits);

// ---- The driver (platform/serial.cpp) --------------------------------------------------------

constexpr int SerialPortCount = 8; // COM1..COM8

// Sets the driver up from a FOSSIL setting (as SerialDriverFromEnvironment does with the
// variable's value); an empty setting means no driver. Messages go to standard error.
void SerialDriverFromSetting(std::string_view setting);
// Closes every port of the real driver (gives back borrowed descriptors' flags).
void SerialDriverClose();
// The character set chosen on the command line, winning over the FOSSIL setting for the port
// the door activates; cleared again by SerialUseLoopback.
// probeMs: auto's wait for the answers ("auto:MS"), 0 for the line's own.
void SerialSetCharset(LineCharset charset, unsigned probeMs = 0);
void SerialClearCharset();
// How long auto waits for the terminal's answers unless told (on a serial device, and on any
// other line), and looks for late ones: a late answer that shows utf8 switches the line to it.
constexpr unsigned CharsetProbeMs = 500, CharsetProbeDeviceMs = 1500, CharsetLateAnswerMs = 10000;
// How long an unfinished escape sequence from the caller waits for its rest: a terminal sends a
// key's sequence in one write, which a slow line or the network may still split over reads with
// a short gap between (a byte takes 33 ms at 300 bps). Long enough for that, short enough that
// the ESC key alone still answers at once to the eye.
constexpr unsigned EscapeWaitMs = 100;
// A transmit with a full buffer reports a time-out once the line has taken nothing for the
// time-out; after that the rest of the call (its closing screen) waits only for the grace, and
// what the line still does not take is dropped. The loopback keeps the same rule on the door's
// clock.
constexpr unsigned TransmitTimeoutMs = 60000, TransmitGraceMs = 3000;
void SerialSetTransmitTimeout(unsigned milliseconds, unsigned graceMilliseconds = TransmitGraceMs);
SerialPortRecord* SerialPort(int port);

// The real driver's side of the public services (platform/serial_driver.cpp).
void DriverConfigure(std::string_view setting);
void DriverInterrupt(FossilRegisters& r);
bool DriverStdioIsLine();
int DriverWaitFd();
bool DriverHasBufferedInput();
unsigned DriverWakeMilliseconds();
void DriverFlush(unsigned maxMilliseconds);
void DriverWaitForRoom(unsigned maxMilliseconds);
std::string DriverCharsetReport();
