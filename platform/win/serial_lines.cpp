// The kinds of line a port can stand on under Windows, each as a small table of operations, the
// opening of a line from its setting (stdio, socket:N, handle:N, tcp:HOST:PORT or a device such
// as \\.\COM3), and the waits on a line: one event per line, which the idle wait sleeps on
// (platform/win/waitable.h).
//
// A socket: the board's inherited SOCKET, or one the door connects. The inherited handle is used
// as it is where the system takes it; where it does not (a child under Wine can recv on it but
// not send), the door adopts it: a duplicate made in this process with WSADuplicateSocketW and
// WSASocketW, closed again at the end. WSAEventSelect ties FD_READ, FD_WRITE and FD_CLOSE to the
// line's event and makes the socket non-blocking; it is given back blocking at the end.
//
// A COM port: an inherited HANDLE or a device the door opens, both overlapped. A one-byte read is
// kept in flight; the byte that ends it comes first, then what else the port holds (ClearCommError
// says how much) is read at once. A write hands up to ComChunk bytes to one overlapped WriteFile
// and the next waits for it. The port's event is set by the one-byte read, the write and
// WaitCommEvent for the carrier, the modem's DCD (MS_RLSD_ON). Its settings are given back at the
// end.
#include "platform/ascii.h"
#include "platform/serial.h"
#include "platform/serial_internal.h"
#include "platform/win/waitable.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>
#include <winternl.h>
#include <ws2tcpip.h>

namespace {

constexpr int ConnectTimeoutMs = 10000;
// How long the close waits for the last write to a COM port, as a transmit's grace.
constexpr DWORD ComCloseWaitMs = TransmitGraceMs;
constexpr long SocketEvents = FD_READ | FD_WRITE | FD_CLOSE;

struct WinsockRecord {
    bool Started = false; // LinesStart: WSAStartup done (never undone: the process ends first)
};
WinsockRecord Winsock;

SOCKET Sock(LineHandle handle) {
    return SOCKET(handle);
}
HANDLE Hand(LineHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// The system's text for an error, in UTF-8, without its line end.
std::string SystemText(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (n != 0 && text) {
        const int size =
            WideCharToMultiByte(CP_UTF8, 0, text, int(n), nullptr, 0, nullptr, nullptr);
        out.resize(std::size_t(size));
        WideCharToMultiByte(CP_UTF8, 0, text, int(n), out.data(), size, nullptr, nullptr);
    }
    if (text) LocalFree(text);
    while (!out.empty() &&
           (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    return out.empty() ? "error " + std::to_string(error) : out;
}

std::wstring Wide(std::string_view utf8) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(std::size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), size);
    return out;
}

// A socket handle: select takes an inherited one even where send does not, and refuses any
// other handle.
bool IsSocket(LineHandle handle) {
    LinesStart();
    if (handle <= 0) return false;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(Sock(handle), &readable);
    timeval now{0, 0};
    return select(0, &readable, nullptr, nullptr, &now) != SOCKET_ERROR;
}

bool IsComPort(LineHandle handle) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    return handle > 0 && GetFileType(Hand(handle)) == FILE_TYPE_CHAR &&
           GetCommState(Hand(handle), &dcb);
}

// A handle opened for overlapped I/O; one opened synchronously would make the port's reads and
// waits block the door. Told by the file's mode, which only ntdll gives.
bool Overlapped(HANDLE h) {
    using QueryFile = LONG(NTAPI*)(HANDLE, IO_STATUS_BLOCK*, void*, ULONG, FILE_INFORMATION_CLASS);
    constexpr ULONG SynchronousIo = 0x10 | 0x20; // FILE_SYNCHRONOUS_IO_ALERT, _NONALERT
    const auto query = reinterpret_cast<QueryFile>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationFile")));
    IO_STATUS_BLOCK status{};
    ULONG mode = 0;
    if (!query || query(h, &status, &mode, sizeof mode, FileModeInformation) != 0)
        return true; // not known: taken as the board should have opened it
    return (mode & SynchronousIo) == 0;
}

bool HandleOpen(LineHandle handle) {
    DWORD flags = 0;
    return handle > 0 && (IsSocket(handle) || GetHandleInformation(Hand(handle), &flags));
}

// What an open handle is that is neither a socket nor a COM port.
std::string KindOf(LineHandle handle) {
    switch (GetFileType(Hand(handle))) {
    case FILE_TYPE_DISK: {
        BY_HANDLE_FILE_INFORMATION info{};
        if (GetFileInformationByHandle(Hand(handle), &info) &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            return "a directory";
        return "a regular file";
    }
    case FILE_TYPE_CHAR: {
        DWORD mode = 0;
        if (GetConsoleMode(Hand(handle), &mode)) return "a console";
        return "a device that is not a COM port";
    }
    case FILE_TYPE_PIPE:
        return "a pipe";
    default:
        return "neither a socket nor a COM port";
    }
}

// ---- Sockets --------------------------------------------------------------------------------

IoResult SocketRead(SerialPortRecord& p, uint8_t* buf, std::size_t n, std::size_t* got) {
    const int r = recv(Sock(p.ReadFd), reinterpret_cast<char*>(buf),
                       int(std::min<std::size_t>(n, INT_MAX)), 0);
    if (r > 0) {
        *got = std::size_t(r);
        return IoResult::Done;
    }
    if (r == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return IoResult::WouldBlock;
    return IoResult::Closed; // the far end closed (0) or the connection broke
}

IoResult SocketWrite(SerialPortRecord& p, const uint8_t* buf, std::size_t n, std::size_t* put) {
    const int r = send(Sock(p.WriteFd), reinterpret_cast<const char*>(buf),
                       int(std::min<std::size_t>(n, INT_MAX)), 0);
    if (r >= 0) {
        *put = std::size_t(r);
        return IoResult::Done;
    }
    return WSAGetLastError() == WSAEWOULDBLOCK ? IoResult::WouldBlock : IoResult::Closed;
}

bool NoModem(SerialPortRecord&) {
    return true;
}
void NoFlowControl(SerialPortRecord&) {}

void SocketClose(SerialPortRecord& p) {
    const SOCKET s = Sock(p.ReadFd);
    if (p.Win.Event) {
        WSAEventSelect(s, nullptr, 0);
        WaitableForget(p.Win.Event);
        WSACloseEvent(p.Win.Event);
        p.Win.Event = nullptr;
    }
    u_long blocking = 0; // as a board hands its sockets over
    ioctlsocket(s, FIONBIO, &blocking);
    if (p.OwnsFds || p.Win.Adopted) closesocket(s);
    p.ReadFd = p.WriteFd = -1;
}

const LineOps SocketLine = {"socket", SocketRead, SocketWrite, NoModem, NoFlowControl, SocketClose};

// The socket the line reads and writes: the handle itself when every call takes it, else this
// process's duplicate of it. False when it is no socket this process can use.
bool AdoptSocket(SerialPortRecord& p, LineHandle handle) {
    const SOCKET s = Sock(handle);
    int type = 0;
    int size = sizeof type;
    if (getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size) == 0) {
        p.ReadFd = p.WriteFd = handle;
        return true;
    }
    if (WSAGetLastError() != WSAENOTSOCK) return false;
    WSAPROTOCOL_INFOW info{};
    if (WSADuplicateSocketW(s, GetCurrentProcessId(), &info) != 0) return false;
    const SOCKET own = WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info,
                                  0, WSA_FLAG_OVERLAPPED);
    if (own == INVALID_SOCKET) return false;
    SetHandleInformation(reinterpret_cast<HANDLE>(own), HANDLE_FLAG_INHERIT, 0);
    p.ReadFd = p.WriteFd = LineHandle(own);
    p.Win.Adopted = true;
    return true;
}

// The line's event for the socket in p.ReadFd; the socket becomes non-blocking with it.
bool TakeSocket(SerialPortRecord& p, std::string* message) {
    p.Win.Event = WSACreateEvent();
    if (p.Win.Event == WSA_INVALID_EVENT ||
        WSAEventSelect(Sock(p.ReadFd), p.Win.Event, SocketEvents) != 0) {
        *message = "cannot watch the socket: " + SystemText(DWORD(WSAGetLastError()));
        if (p.Win.Event == WSA_INVALID_EVENT) p.Win.Event = nullptr;
        SocketClose(p);
        return false;
    }
    p.Ops = &SocketLine;
    return true;
}

// The socket has input or hung up (input), or may take more (output): the event is set so that
// the next wait returns at once. The event is reset first, and only what came since counts, so
// a wait never returns twice for one event of the network.
void ArmSocket(SerialPortRecord& p, bool input, bool output) {
    const SOCKET s = Sock(p.ReadFd);
    WSANETWORKEVENTS events{};
    if (WSAEnumNetworkEvents(s, p.Win.Event, &events) != 0) {
        SetEvent(p.Win.Event); // the door reads, and learns what became of the socket
        return;
    }
    if (events.lNetworkEvents & FD_CLOSE) p.Win.CloseSeen = true;
    u_long waiting = 0;
    ioctlsocket(s, FIONREAD, &waiting);
    if ((input && (waiting > 0 || p.Win.CloseSeen)) ||
        (output && (events.lNetworkEvents & FD_WRITE) != 0))
        SetEvent(p.Win.Event);
}

// ---- COM ports ------------------------------------------------------------------------------

// A one-byte read put in flight, unless one is: its end (a byte, or the port's failure) wakes
// the idle wait. False when the port refuses it.
bool ArmWakeRead(SerialPortRecord& p) {
    if (p.Win.WakePending) return true;
    if (!ReadFile(Hand(p.ReadFd), &p.Win.WakeByte, 1, nullptr, &p.Win.Waking) &&
        GetLastError() != ERROR_IO_PENDING)
        return false;
    p.Win.WakePending = true; // in flight, or done at once: collected by ComRead either way
    return true;
}

// The byte of the wake read first, once it came; then, with no read in flight, what else the
// port holds, which a read of that many bytes takes at once.
IoResult ComRead(SerialPortRecord& p, uint8_t* buf, std::size_t n, std::size_t* got) {
    const HANDLE h = Hand(p.ReadFd);
    std::size_t have = 0;
    DWORD count = 0;
    if (p.Win.WakePending) {
        if (!GetOverlappedResult(h, &p.Win.Waking, &count, FALSE)) {
            if (GetLastError() == ERROR_IO_INCOMPLETE) return IoResult::WouldBlock;
            p.Win.WakePending = false;
            return IoResult::Closed;
        }
        p.Win.WakePending = false;
        if (count == 1) buf[have++] = p.Win.WakeByte;
    }
    COMSTAT status{};
    DWORD errors = 0;
    if (!ClearCommError(h, &errors, &status)) return IoResult::Closed;
    const DWORD more = DWORD(std::min<std::size_t>(status.cbInQue, n - have));
    if (more > 0) {
        count = 0;
        if ((!ReadFile(h, buf + have, more, nullptr, &p.Win.Reading) &&
             GetLastError() != ERROR_IO_PENDING) ||
            !GetOverlappedResult(h, &p.Win.Reading, &count, TRUE))
            return IoResult::Closed;
        have += count;
    }
    if (!ArmWakeRead(p) && have == 0) return IoResult::Closed;
    if (have == 0) return IoResult::WouldBlock;
    *got = have;
    return IoResult::Done;
}

// The write in flight finished: false while it runs, or when it failed (*failed set).
bool WriteDone(SerialPortRecord& p, bool* failed) {
    *failed = false;
    if (!p.Win.WritePending) return true;
    DWORD count = 0;
    if (!GetOverlappedResult(Hand(p.WriteFd), &p.Win.Writing, &count, FALSE)) {
        if (GetLastError() == ERROR_IO_INCOMPLETE) return false;
        *failed = true;
    }
    p.Win.WritePending = false;
    return true;
}

IoResult ComWrite(SerialPortRecord& p, const uint8_t* buf, std::size_t n, std::size_t* put) {
    bool failed = false;
    if (!WriteDone(p, &failed)) return IoResult::WouldBlock;
    if (failed) return IoResult::Closed;
    const DWORD count = DWORD(std::min<std::size_t>(n, ComChunk));
    std::memcpy(p.Win.WriteBuf, buf, count);
    if (!WriteFile(Hand(p.WriteFd), p.Win.WriteBuf, count, nullptr, &p.Win.Writing)) {
        if (GetLastError() != ERROR_IO_PENDING) return IoResult::Closed;
    }
    p.Win.WritePending = true; // collected by the next write, done at once or not
    *put = count;              // taken: the port sends them while the door goes on
    return IoResult::Done;
}

bool ComCarrier(SerialPortRecord& p) {
    DWORD status = 0;
    if (!GetCommModemStatus(Hand(p.ReadFd), &status)) return true;
    return (status & MS_RLSD_ON) != 0;
}

void ComFlowControl(SerialPortRecord& p) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(Hand(p.ReadFd), &dcb)) return;
    dcb.fOutxCtsFlow = p.HardwareFlow ? TRUE : FALSE;
    dcb.fRtsControl = p.HardwareFlow ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    SetCommState(Hand(p.ReadFd), &dcb);
}

void CloseEvent(HANDLE& event) {
    if (!event) return;
    WaitableForget(event);
    CloseHandle(event);
    event = nullptr;
}

void ComClose(SerialPortRecord& p) {
    const HANDLE h = Hand(p.ReadFd);
    // The last bytes (the closing screen) go out first, for a while.
    const ULONGLONG until = GetTickCount64() + ComCloseWaitMs;
    while (p.Win.WritePending && !HasOverlappedIoCompleted(&p.Win.Writing)) {
        const ULONGLONG now = GetTickCount64();
        if (now >= until) break;
        ResetEvent(p.Win.Event);
        if (!HasOverlappedIoCompleted(&p.Win.Writing))
            WaitForSingleObject(p.Win.Event, DWORD(until - now));
    }
    SetCommMask(h, 0); // ends the WaitCommEvent in flight
    CancelIo(h);
    DWORD count = 0;
    if (p.Win.CommWaiting) GetOverlappedResult(h, &p.Win.CommWait, &count, TRUE);
    if (p.Win.WakePending) GetOverlappedResult(h, &p.Win.Waking, &count, TRUE);
    if (p.Win.WritePending) GetOverlappedResult(h, &p.Win.Writing, &count, TRUE);
    p.Win.CommWaiting = p.Win.WakePending = p.Win.WritePending = false;
    if (p.Win.SavedDcbValid) {
        SetCommState(h, &p.Win.SavedDcb);
        SetCommTimeouts(h, &p.Win.SavedTimeouts);
    }
    CloseEvent(p.Win.Event);
    CloseEvent(p.Win.Reading.hEvent);
    p.Win.Waking.hEvent = p.Win.CommWait.hEvent = p.Win.Writing.hEvent = nullptr;
    if (p.OwnsFds) CloseHandle(h);
    p.ReadFd = p.WriteFd = -1;
}

const LineOps ComLine = {"terminal", ComRead, ComWrite, ComCarrier, ComFlowControl, ComClose};

// Bytes through unchanged (no XON/XOFF, no error stops, DSR ignored), the carrier watched; speed
// and data format stay as the board set them. No time-outs: a read or write waits in flight
// until done, and the wake read and the write set the port's event when they are.
bool TakeComPort(SerialPortRecord& p, std::string* message) {
    const HANDLE h = Hand(p.ReadFd);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    COMMTIMEOUTS timeouts{};
    if (!GetCommState(h, &dcb) || !GetCommTimeouts(h, &timeouts)) {
        *message = "cannot read the COM port's settings: " + SystemText(GetLastError());
        return false;
    }
    p.Win.SavedDcb = dcb;
    p.Win.SavedTimeouts = timeouts;
    p.Win.SavedDcbValid = true;
    dcb.fBinary = TRUE;
    dcb.fOutX = dcb.fInX = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fNull = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    SetCommState(h, &dcb);
    COMMTIMEOUTS none{};
    SetCommTimeouts(h, &none);
    SetCommMask(h, EV_RLSD);
    p.Win.Com = true;
    p.Win.Event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    p.Win.Reading.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    p.Win.Waking.hEvent = p.Win.CommWait.hEvent = p.Win.Writing.hEvent = p.Win.Event;
    p.Ops = &ComLine;
    if (!p.Win.Event || !p.Win.Reading.hEvent || !ArmWakeRead(p)) {
        *message = "cannot read the COM port: " + SystemText(GetLastError());
        ComClose(p);
        return false;
    }
    return true;
}

// As ArmSocket: the event is reset, then set again when the wake read ended, the carrier
// changed, or the write in flight finished while output waits; the wake read and the carrier's
// WaitCommEvent are put in flight where they are not. A port that cannot tell its carrier's
// changes (WaitCommEvent refused, or ending with no event) is not asked again: its hang-up shows
// as a failed read.
void ArmComPort(SerialPortRecord& p, bool output) {
    const HANDLE h = Hand(p.ReadFd);
    ResetEvent(p.Win.Event);
    bool ready = false;
    if (p.Win.CommWaiting && HasOverlappedIoCompleted(&p.Win.CommWait)) {
        p.Win.CommWaiting = false;
        DWORD count = 0;
        if (GetOverlappedResult(h, &p.Win.CommWait, &count, FALSE) && p.Win.CommEvents != 0)
            ready = true; // the carrier changed: the door looks at it
        else
            p.Win.CommWatchFailed = true;
    }
    if (!p.Win.CommWaiting && !p.Win.CommWatchFailed) {
        p.Win.CommEvents = 0;
        if (WaitCommEvent(h, &p.Win.CommEvents, &p.Win.CommWait))
            ready = p.Win.CommEvents != 0;
        else if (GetLastError() == ERROR_IO_PENDING)
            p.Win.CommWaiting = true;
        else
            p.Win.CommWatchFailed = true;
    }
    if (!ArmWakeRead(p) || HasOverlappedIoCompleted(&p.Win.Waking)) ready = true;
    if (output && p.Win.WritePending && HasOverlappedIoCompleted(&p.Win.Writing)) ready = true;
    if (ready) SetEvent(p.Win.Event);
}

void Arm(SerialPortRecord& p, bool input, bool output) {
    if (p.Win.Com)
        ArmComPort(p, output);
    else
        ArmSocket(p, input, output);
}

// ---- Opening --------------------------------------------------------------------------------

bool Refuse(SerialPortRecord& p, const std::string& what, const std::string& kind,
            std::string* message) {
    p.NotALine = kind;
    *message = what + " is " + kind + ", not a line (" + LineKinds + ")";
    return false;
}

// An inherited handle: a socket (adopted where needed) or a COM port.
bool TakeHandle(SerialPortRecord& p, LineHandle handle, bool socketOnly, std::string* message) {
    const std::string what = "handle " + std::to_string(handle);
    if (!HandleOpen(handle)) {
        *message = what + " is not open";
        return false;
    }
    if (IsSocket(handle)) {
        if (!AdoptSocket(p, handle)) {
            *message =
                what + ": cannot take over the socket: " + SystemText(DWORD(WSAGetLastError()));
            return false;
        }
        return TakeSocket(p, message);
    }
    if (socketOnly && IsComPort(handle)) {
        *message = what + " is a COM port, not a socket (name it handle:N)";
        return false;
    }
    if (!IsComPort(handle)) return Refuse(p, what, KindOf(handle), message);
    if (!Overlapped(Hand(handle))) {
        *message = what + " is a COM port opened without overlapped I/O (FILE_FLAG_OVERLAPPED), "
                          "which the door cannot wait on";
        return false;
    }
    p.ReadFd = p.WriteFd = handle;
    return TakeComPort(p, message);
}

bool OpenTcp(SerialPortRecord& p, std::string_view where, std::string* message) {
    std::string host, port;
    if (!TcpHostPort(where, &host, &port)) {
        *message = "expected tcp:HOST:PORT";
        return false;
    }
    LinesStart();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (const int e = getaddrinfo(host.c_str(), port.c_str(), &hints, &found); e != 0) {
        *message = "cannot find " + host + ":" + port + ": " + SystemText(DWORD(e));
        return false;
    }
    SOCKET s = INVALID_SOCKET;
    int lastError = WSAECONNREFUSED;
    for (addrinfo* a = found; a && s == INVALID_SOCKET; a = a->ai_next) {
        s = WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0,
                       WSA_FLAG_OVERLAPPED);
        if (s == INVALID_SOCKET) {
            lastError = WSAGetLastError();
            continue;
        }
        SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
        u_long nonBlocking = 1;
        ioctlsocket(s, FIONBIO, &nonBlocking);
        int error = 0;
        if (connect(s, a->ai_addr, int(a->ai_addrlen)) != 0) {
            error = WSAGetLastError();
            if (error == WSAEWOULDBLOCK) {
                fd_set writable, failed;
                FD_ZERO(&writable);
                FD_ZERO(&failed);
                FD_SET(s, &writable);
                FD_SET(s, &failed);
                timeval limit{ConnectTimeoutMs / 1000, 0};
                error = WSAETIMEDOUT;
                if (select(0, nullptr, &writable, &failed, &limit) == 1) {
                    int size = sizeof error;
                    getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
                }
            }
        }
        if (error != 0) {
            lastError = error;
            closesocket(s);
            s = INVALID_SOCKET;
        }
    }
    freeaddrinfo(found);
    if (s == INVALID_SOCKET) {
        *message = "cannot connect to " + host + ":" + port + ": " + SystemText(DWORD(lastError));
        return false;
    }
    BOOL one = TRUE; // the driver gathers its writes itself
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    p.ReadFd = p.WriteFd = LineHandle(s);
    p.OwnsFds = true;
    return TakeSocket(p, message);
}

bool OpenDevice(SerialPortRecord& p, std::string_view path, std::string* message) {
    const HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *message = "cannot open: " + SystemText(GetLastError());
        return false;
    }
    const LineHandle handle = LineHandle(h);
    if (!IsComPort(handle)) {
        const std::string kind = KindOf(handle);
        CloseHandle(h);
        return Refuse(p, std::string(path), kind, message);
    }
    p.ReadFd = p.WriteFd = handle;
    p.OwnsFds = true;
    return TakeComPort(p, message);
}

// "socket:N" or "handle:N", N the handle's number.
bool HandleOf(std::string_view digits, LineHandle* handle) {
    return LineNumber(digits, 9, handle);
}

} // namespace

void LinesStart() {
    if (Winsock.Started) return;
    WSADATA data;
    Winsock.Started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

std::string LineSettingOf(LineHandle handle) {
    return "handle:" + std::to_string(handle);
}

bool LineTargetKnown(std::string_view target) {
    return EqualIgnoringAsciiCase(target, "stdio") || target.starts_with("socket:") ||
           target.starts_with("handle:") || target.starts_with("tcp:") ||
           target.starts_with("\\\\.\\");
}

bool SerialOpenLine(SerialPortRecord& p, std::string_view target, std::string* message) {
    LinesStart();
    if (EqualIgnoringAsciiCase(target, "stdio")) {
        // A socket the board made standard input and output; a pipe or the console is no line
        // the door can wait on here.
        const LineHandle in = LineHandle(GetStdHandle(STD_INPUT_HANDLE));
        const LineHandle out = LineHandle(GetStdHandle(STD_OUTPUT_HANDLE));
        if (!HandleOpen(in) || !HandleOpen(out)) {
            *message = "standard input or output is not open";
            return false;
        }
        if (!IsSocket(in)) return Refuse(p, "standard input", KindOf(in), message);
        if (out != in)
            return Refuse(p, "standard output", "not the socket of standard input", message);
        return TakeHandle(p, in, true, message);
    }
    const bool socket = target.starts_with("socket:");
    if (socket || target.starts_with("handle:")) {
        LineHandle handle = 0;
        if (!HandleOf(target.substr(target.find(':') + 1), &handle) || handle == 0) {
            *message = socket ? "expected socket:N with a socket's handle number"
                              : "expected handle:N with a socket's or COM port's handle number";
            return false;
        }
        return TakeHandle(p, handle, socket, message);
    }
    if (target.starts_with("tcp:")) return OpenTcp(p, target.substr(4), message);
    return OpenDevice(p, target, message);
}

bool SerialDescriptorIsOpen(LineHandle handle) {
    return HandleOpen(handle);
}

std::string SerialNotALine(LineHandle handle) {
    if (!HandleOpen(handle)) return "not open";
    if (IsSocket(handle) || IsComPort(handle)) return "";
    return KindOf(handle);
}

void SerialCloseLine(SerialPortRecord& p) {
    if (p.Ops) p.Ops->Close(p);
    p.Open = false;
}

int LineWait(SerialPortRecord& p, bool input, bool output, int timeoutMs) {
    if (!p.Win.Event) return 1;
    Arm(p, input, output);
    const DWORD r =
        WaitForSingleObjectEx(p.Win.Event, timeoutMs < 0 ? INFINITE : DWORD(timeoutMs), TRUE);
    if (r == WAIT_IO_COMPLETION) return -1; // the console's control handler woke us
    return r == WAIT_TIMEOUT ? 0 : 1;
}

// Windows has no readiness watch: the line is read by the counts, and the one event serves for
// input and output alike.
void LineWatchStart(SerialPortRecord& p) {
    p.Watch = -1;
}
void LineWatchOutput(SerialPortRecord&, bool) {}
void LineWatchStop() {}

int LineWaitFd(SerialPortRecord& p, bool outputWaits) {
    if (!p.Win.Event) return -1;
    Arm(p, true, outputWaits);
    return WaitableFromHandle(p.Win.Event);
}
