// The real serial driver: the FOSSIL services over the lines named in the FOSSIL setting.
//
//   DriverConfigure     the setting "COM1=fd:3+telnet;COM2=/dev/ttyS1" into open ports
//   DriverInterrupt     initialise (1Ch/04h), transmit (01h), receive (02h), status (03h),
//                       flow control (0Fh)
//   Pump / PumpOut      the line read into the receive buffer, the transmit buffer written out
//   DriverWaitFd ...    what the idle wait sleeps on
//
// Like a FOSSIL, the driver keeps a transmit buffer: the door hands bytes over one at a time and
// they go out in large non-blocking writes. The receive buffer is bounded; while it is full the
// line is not read, so a flood stays in the kernel and at the far end.
#include "platform/halt.h"
#include "platform/serial.h"
#include "platform/serial_internal.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

namespace {

constexpr uint16_t FossilSignature = 0x1954;
constexpr uint16_t StatusData = 0x0100, StatusRoom = 0x2000, StatusTimeout = 0x8000,
                   StatusCarrier = 0x0080;
// While the door is sending, the line is read only every so many bytes or so often: a
// stop key is seen soon enough, and a screenful costs a handful of system calls.
constexpr uint32_t ReadEveryTransmits = 256;
constexpr uint64_t ReadEveryNs = 1000000;
constexpr std::size_t WriteOutAt = 4096; // pending bytes that start a write at once

struct DriverRecord {
    bool Installed = false;             // DriverConfigure: some port opened
    bool StdioIsLine = false;           // DriverConfigure: some port is standard input/output
    int ActivePort = -1;                // the port last initialised (service 1Ch/04h)
    unsigned TransmitTimeoutMs = 60000; // SerialSetTransmitTimeout
    int EpollFd = -1;                   // WatchPort: the active port's descriptors
    bool EpollWantsOut = false;         // WatchPort/UpdateWatch: writability is watched too
    bool EpollFailed = false;           // the line cannot be watched by epoll; its own fd serves
};
DriverRecord Driver;
SerialPortRecord Ports[SerialPortCount];

uint64_t NowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

std::size_t TxPending(const SerialPortRecord& p) {
    return p.TxEnd - p.TxStart;
}
std::size_t TxFree(const SerialPortRecord& p) {
    return SerialTxSize - TxPending(p);
}
bool RxEmpty(const SerialPortRecord& p) {
    return p.RxStart == p.RxEnd;
}

void UpdateWatch(SerialPortRecord& p);

void LoseCarrier(SerialPortRecord& p) {
    p.CarrierUp = false;
    p.TxStart = p.TxEnd = 0; // nobody is there to receive it
    UpdateWatch(p);
}

// Appends to the transmit buffer; the caller has made sure it fits.
void TxAppend(SerialPortRecord& p, const uint8_t* bytes, std::size_t n) {
    if (p.TxEnd + n > SerialTxSize) {
        std::memmove(p.Tx, p.Tx + p.TxStart, TxPending(p));
        p.TxEnd -= p.TxStart;
        p.TxStart = 0;
    }
    std::memcpy(p.Tx + p.TxEnd, bytes, n);
    p.TxEnd += n;
}

// Writes out what the line takes now.
void PumpOut(SerialPortRecord& p) {
    while (p.CarrierUp && TxPending(p) != 0) {
        std::size_t put = 0;
        IoResult r = p.Ops->Write(p, p.Tx + p.TxStart, TxPending(p), &put);
        if (r == IoResult::Closed) {
            LoseCarrier(p);
            return;
        }
        if (r == IoResult::WouldBlock || put == 0) break;
        p.TxStart += put;
    }
    if (TxPending(p) == 0) p.TxStart = p.TxEnd = 0;
    UpdateWatch(p);
}

// Reads what has arrived, as far as the receive buffer has room; telnet answers are queued.
void PumpIn(SerialPortRecord& p) {
    p.TransmitsSincePump = 0;
    p.StatusSincePump = 0;
    p.LastPumpNs = NowNs();
    if (!p.CarrierUp) return;
    p.ModemCd = p.Ops->ModemCarrier(p);
    if (RxEmpty(p)) {
        p.RxStart = p.RxEnd = 0;
    } else if (p.RxStart >= SerialRxSize / 2) {
        std::memmove(p.Rx, p.Rx + p.RxStart, p.RxEnd - p.RxStart);
        p.RxEnd -= p.RxStart;
        p.RxStart = 0;
    }
    std::size_t room = SerialRxSize - p.RxEnd;
    if (room == 0 || (!RxEmpty(p) && room < SerialRxSize / 4)) return;
    uint8_t raw[SerialRxSize];
    std::size_t got = 0;
    IoResult r = p.Ops->Read(p, raw, room, &got);
    if (r == IoResult::Closed) {
        LoseCarrier(p);
        return;
    }
    if (got == 0) return;
    if (!p.Telnet) {
        std::memcpy(p.Rx + p.RxEnd, raw, got);
        p.RxEnd += got;
        return;
    }
    std::string answers;
    p.RxEnd += TelnetDecode(p.TelnetIn, std::string_view(reinterpret_cast<char*>(raw), got),
                            p.Rx + p.RxEnd, answers);
    // Answers that do not fit are dropped: a peer that floods us with requests and never
    // reads must not make the receive side wait.
    if (!answers.empty() && answers.size() <= TxFree(p)) {
        TxAppend(p, reinterpret_cast<const uint8_t*>(answers.data()), answers.size());
        PumpOut(p);
    }
}

// Waits in poll until the line can take more, at most timeoutMs; false when the time ran out.
bool WaitWritable(SerialPortRecord& p, int timeoutMs) {
    pollfd w{p.WriteFd, POLLOUT, 0};
    int n = poll(&w, 1, timeoutMs);
    return n != 0; // ready, hung up, or interrupted by a signal the door must see
}

// ---- The idle wait's view of the active port --------------------------------------------------

void CloseWatch() {
    if (Driver.EpollFd >= 0) close(Driver.EpollFd);
    Driver.EpollFd = -1;
    Driver.EpollWantsOut = false;
    Driver.EpollFailed = false;
}

// The wait sleeps on one descriptor that is readable when the line has data or hung up, and
// also when the line takes more while output is pending (so a slow caller's last bytes go out
// without waiting for the next clock event).
void WatchPort(SerialPortRecord& p) {
    CloseWatch();
    Driver.EpollFd = epoll_create1(EPOLL_CLOEXEC);
    epoll_event in{};
    in.events = EPOLLIN;
    epoll_event out{};
    out.events = 0;
    bool ok = Driver.EpollFd >= 0 && epoll_ctl(Driver.EpollFd, EPOLL_CTL_ADD, p.ReadFd, &in) == 0;
    if (ok && p.WriteFd != p.ReadFd)
        ok = epoll_ctl(Driver.EpollFd, EPOLL_CTL_ADD, p.WriteFd, &out) == 0;
    if (!ok) {
        CloseWatch();
        Driver.EpollFailed = true;
        return;
    }
    UpdateWatch(p);
}

void UpdateWatch(SerialPortRecord& p) {
    if (Driver.EpollFd < 0 || Driver.ActivePort < 0 || &Ports[Driver.ActivePort] != &p) return;
    bool wantsOut = p.CarrierUp && TxPending(p) != 0;
    if (wantsOut == Driver.EpollWantsOut) return;
    Driver.EpollWantsOut = wantsOut;
    epoll_event e{};
    if (p.WriteFd == p.ReadFd) {
        e.events = uint32_t(EPOLLIN) | (wantsOut ? uint32_t(EPOLLOUT) : 0u);
    } else {
        e.events = wantsOut ? uint32_t(EPOLLOUT) : 0u;
    }
    epoll_ctl(Driver.EpollFd, EPOLL_CTL_MOD, p.WriteFd, &e);
}

// ---- Services -------------------------------------------------------------------------------

SerialPortRecord* OpenPort(uint16_t dx) {
    if (dx >= SerialPortCount || !Ports[dx].Open) return nullptr;
    return &Ports[dx];
}

void Initialise(FossilRegisters& r) {
    if (r.DX == 0x00FF) {
        if (Driver.Installed) r.AX = FossilSignature;
        return;
    }
    SerialPortRecord* p = OpenPort(r.DX);
    if (!p) return;
    r.AX = FossilSignature;
    r.BX = 0x051B; // revision 5, highest service 1Bh
    if (!p->Initialised && p->Telnet && p->CarrierUp) {
        std::string offer = TelnetOffer(p->TelnetIn);
        TxAppend(*p, reinterpret_cast<const uint8_t*>(offer.data()), offer.size());
    }
    p->Initialised = true;
    if (Driver.ActivePort != int(r.DX)) {
        Driver.ActivePort = r.DX;
        WatchPort(*p);
    }
    PumpOut(*p);
}

void Transmit(FossilRegisters& r, SerialPortRecord& p) {
    uint8_t b = uint8_t(r.AX & 0xFF);
    r.AX = StatusRoom;
    if (!p.CarrierUp) return; // the byte is lost with the line; the clock sees the carrier
    p.TransmitsSincePump++;
    uint8_t bytes[2] = {b, b};
    std::size_t n = (p.Telnet && b == TelnetIac) ? 2 : 1; // IAC goes out doubled
    if (TxFree(p) < n) PumpOut(p);
    if (TxFree(p) >= n) p.TimedOut = false; // the caller reads again
    // After a time-out a full buffer is not waited for again: the rest of the call's output
    // (its closing screen, say) would otherwise wait a whole time-out per try.
    if (TxFree(p) < n && p.TimedOut) {
        if (PendingSignal == 0) r.AX = StatusTimeout; // with a signal: dropped, as below
        return;
    }
    if (TxFree(p) < n) {
        uint64_t deadline = NowNs() + uint64_t(Driver.TransmitTimeoutMs) * 1000000u;
        while (p.CarrierUp && TxFree(p) < n) {
            // A signal ends the door: the byte is dropped so that it gets to its key check.
            if (PendingSignal != 0) return;
            uint64_t now = NowNs();
            if (now >= deadline) {
                p.TimedOut = true;
                r.AX = StatusTimeout;
                return;
            }
            WaitWritable(p, int((deadline - now + 999999) / 1000000));
            PumpOut(p);
        }
        if (!p.CarrierUp) return;
    }
    TxAppend(p, bytes, n);
    if (TxPending(p) >= WriteOutAt) PumpOut(p);
    if (TxFree(p) < 2) r.AX = 0;
}

void Receive(FossilRegisters& r, SerialPortRecord& p) {
    while (RxEmpty(p)) {
        PumpIn(p);
        if (!RxEmpty(p)) break;
        if (!p.CarrierUp) {
            r.AX = StatusTimeout;
            return;
        }
        pollfd w{p.ReadFd, POLLIN, 0};
        if (poll(&w, 1, 1000) < 0 && errno == EINTR) {
            r.AX = StatusTimeout;
            return;
        }
    }
    r.AX = p.Rx[p.RxStart++];
}

// The status call is the door's poll: while it is not sending, every call reads the line;
// while it is, only every ReadEveryTransmits bytes or ReadEveryNs.
void Status(FossilRegisters& r, SerialPortRecord& p) {
    if (p.CarrierUp && HangupSignalled()) LoseCarrier(p); // SIGHUP: the line is gone
    bool idle = p.TransmitsSincePump == 0;
    bool due = idle || p.TransmitsSincePump >= ReadEveryTransmits;
    if (!due && (++p.StatusSincePump % 16) == 0) due = NowNs() - p.LastPumpNs >= ReadEveryNs;
    if (due) {
        if (idle || TxPending(p) != 0) PumpOut(p);
        PumpIn(p);
    } else if (TxFree(p) < 2) {
        PumpOut(p); // full: whether there is room again is the question being asked
    }
    bool carrier = p.CarrierUp && p.ModemCd;
    r.AX = uint16_t((RxEmpty(p) ? 0 : StatusData) |
                    ((!p.CarrierUp || TxFree(p) >= 2) ? StatusRoom : 0) |
                    (carrier ? StatusCarrier : 0));
}

void FlowControl(FossilRegisters& r, SerialPortRecord& p) {
    p.HardwareFlow = (r.AX & 0x02) != 0;
    p.Ops->SetHardwareFlow(p);
}

// ---- The FOSSIL setting
// --------------------------------------------------------------------------

void Say(const std::string& message) {
    std::fprintf(stderr, "FOSSIL: %s\n", message.c_str());
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); i++) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = char(x - 32);
        if (y >= 'a' && y <= 'z') y = char(y - 32);
        if (x != y) return false;
    }
    return true;
}

struct PortSetting {
    int Port = -1;
    std::string Target; // the line, without "+telnet"
    bool Telnet = false;
};

// "COMn=target[+telnet]"; false with *why set when the item cannot be understood.
bool ParseItem(std::string_view item, PortSetting& out, std::string* why) {
    std::size_t eq = item.find('=');
    std::string_view name = Trim(item.substr(0, eq));
    if (eq == std::string_view::npos || name.size() != 4 ||
        !EqualsNoCase(name.substr(0, 3), "COM") || name[3] < '1' ||
        name[3] > char('0' + SerialPortCount)) {
        *why = "\"" + std::string(item) + "\" does not name a port COM1 to COM" +
               std::to_string(SerialPortCount) + " (COMn=line)";
        return false;
    }
    out.Port = name[3] - '1';
    std::string_view target = Trim(item.substr(eq + 1));
    constexpr std::string_view telnet = "+telnet";
    if (target.size() > telnet.size() &&
        EqualsNoCase(target.substr(target.size() - telnet.size()), telnet)) {
        out.Telnet = true;
        target = Trim(target.substr(0, target.size() - telnet.size()));
    }
    bool known = EqualsNoCase(target, "stdio") || target.starts_with("fd:") ||
                 target.starts_with("tcp:") || target.starts_with("/");
    if (!known) {
        *why = std::string(name) + ": cannot understand \"" + std::string(target) +
               "\" (stdio, fd:N, tcp:HOST:PORT or a device path, optionally +telnet)";
        return false;
    }
    out.Target = std::string(target);
    return true;
}

} // namespace

SerialPortRecord* SerialPort(int port) {
    return (port >= 0 && port < SerialPortCount) ? &Ports[port] : nullptr;
}

void SerialSetTransmitTimeout(unsigned milliseconds) {
    Driver.TransmitTimeoutMs = milliseconds;
}

void SerialDriverClose() {
    CloseWatch();
    for (SerialPortRecord& p : Ports) {
        if (!p.Configured) continue; // untouched records stay untouched (and not resident)
        if (p.Open) SerialCloseLine(p);
        p = SerialPortRecord{};
    }
    unsigned timeout = Driver.TransmitTimeoutMs;
    Driver = DriverRecord{};
    Driver.TransmitTimeoutMs = timeout;
}

void DriverConfigure(std::string_view setting) {
    SerialDriverClose();
    // A line that dies under a write must show as lost carrier, never end the program.
    std::signal(SIGPIPE, SIG_IGN);
    setting = Trim(setting);
    if (setting.empty()) return;

    PortSetting parsed[SerialPortCount];
    bool given[SerialPortCount] = {};
    std::size_t start = 0;
    while (start <= setting.size()) {
        std::size_t end = setting.find(';', start);
        if (end == std::string_view::npos) end = setting.size();
        std::string_view item = Trim(setting.substr(start, end - start));
        start = end + 1;
        if (item.empty()) continue;
        PortSetting ps;
        std::string why;
        if (!ParseItem(item, ps, &why)) {
            Say(why + "; no driver installed");
            return;
        }
        if (given[ps.Port]) {
            Say("COM" + std::to_string(ps.Port + 1) + " is given twice; no driver installed");
            return;
        }
        given[ps.Port] = true;
        parsed[ps.Port] = ps;
    }

    for (int i = 0; i < SerialPortCount; i++) {
        if (!given[i]) continue;
        SerialPortRecord& p = Ports[i];
        p.Configured = true;
        p.Telnet = parsed[i].Telnet;
        p.Setting = parsed[i].Target;
        if (EqualsNoCase(p.Setting, "stdio")) Driver.StdioIsLine = true;
        std::string why;
        if (!SerialOpenLine(p, p.Setting, &why)) {
            Say("COM" + std::to_string(i + 1) + "=" + p.Setting + ": " + why);
            continue;
        }
        p.Open = true;
        p.CarrierUp = true;
        p.ModemCd = p.Ops->ModemCarrier(p);
        Driver.Installed = true;
    }
}

void DriverInterrupt(FossilRegisters& r) {
    uint8_t service = uint8_t(r.AX >> 8);
    if (service == 0x1C || service == 0x04) {
        Initialise(r);
        return;
    }
    SerialPortRecord* p = OpenPort(r.DX);
    if (!p) {
        // A port without a line: no carrier, nothing received, and room for bytes that go
        // nowhere, so no caller waits on it.
        r.AX = (service == 0x01 || service == 0x03) ? StatusRoom : 0;
        return;
    }
    switch (service) {
    case 0x01:
        Transmit(r, *p);
        break; // transmit, waiting for room
    case 0x02:
        Receive(r, *p);
        break; // receive, waiting for a byte
    case 0x03:
        Status(r, *p);
        break; // status
    case 0x0F:
        FlowControl(r, *p);
        break; // flow control
    default:
        break;
    }
}

bool DriverStdioIsLine() {
    return Driver.StdioIsLine;
}

// The door is about to sleep: what it sent goes out now, and the next status call reads the
// line whatever was sent before.
void BeforeSleep(SerialPortRecord& p) {
    PumpOut(p);
    p.TransmitsSincePump = 0;
}

int DriverWaitFd() {
    SerialPortRecord* p = SerialPort(Driver.ActivePort);
    if (!p || !p->Open || !p->CarrierUp) return -1;
    BeforeSleep(*p);
    if (!p->CarrierUp) return -1;
    return Driver.EpollFd >= 0 ? Driver.EpollFd : p->ReadFd;
}

bool DriverHasBufferedInput() {
    SerialPortRecord* p = SerialPort(Driver.ActivePort);
    if (!p || !p->Open) return false;
    BeforeSleep(*p);
    return !RxEmpty(*p);
}

void DriverFlush(unsigned maxMilliseconds) {
    uint64_t deadline = NowNs() + uint64_t(maxMilliseconds) * 1000000u;
    for (SerialPortRecord& p : Ports) {
        if (!p.Open) continue;
        for (;;) {
            PumpOut(p);
            if (!p.CarrierUp || TxPending(p) == 0) break;
            uint64_t now = NowNs();
            if (now >= deadline) break;
            WaitWritable(p, int((deadline - now + 999999) / 1000000));
        }
    }
}

void DriverWaitForRoom(unsigned maxMilliseconds) {
    SerialPortRecord* p = SerialPort(Driver.ActivePort);
    if (!p || !p->Open || !p->CarrierUp) return;
    PumpOut(*p);
    if (TxFree(*p) >= 2 || !p->CarrierUp) return;
    WaitWritable(*p, int(maxMilliseconds));
    PumpOut(*p);
}
