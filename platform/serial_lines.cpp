// The kinds of line a port can stand on, each as a small table of operations, the opening of a
// line from its setting (stdio, fd:N, tcp:HOST:PORT or a device path), and the waits on a line:
// poll(2) on its descriptors, epoll for the idle wait while output is pending.
//
// Sockets are read and written with per-call non-blocking flags, so a socket inherited from
// the host is left as it was. Pipes and terminals get O_NONBLOCK while the door runs and their
// own flags (and a terminal its settings) back when the line is closed.
#include "platform/ascii.h"
#include "platform/readiness.h"
#include "platform/serial.h"
#include "platform/serial_internal.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int ConnectTimeoutMs = 10000;

// The idle wait's epoll descriptor for the active port (LineWatchStart), which watches its
// descriptors for input and, while output waits, for room.
struct LineWatchRecord {
    int EpollFd = -1;      // LineWatchStart; closed by LineWatchStop
    bool WantsOut = false; // LineWatchOutput: writability is watched too
};
LineWatchRecord LineWatch;

int Fd(LineHandle handle) {
    return int(handle);
}

bool Retry(int e) {
    return e == EAGAIN || e == EWOULDBLOCK || e == EINTR;
}

// ---- Sockets --------------------------------------------------------------------------------

IoResult SocketRead(SerialPortRecord& p, uint8_t* buf, std::size_t n, std::size_t* got) {
    ssize_t r = recv(p.ReadFd, buf, n, MSG_DONTWAIT);
    if (r > 0) {
        *got = std::size_t(r);
        return IoResult::Done;
    }
    if (r < 0 && Retry(errno)) return IoResult::WouldBlock;
    return IoResult::Closed; // the far end closed (0) or the connection broke
}

IoResult SocketWrite(SerialPortRecord& p, const uint8_t* buf, std::size_t n, std::size_t* put) {
    ssize_t r = send(p.WriteFd, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (r >= 0) {
        *put = std::size_t(r);
        return IoResult::Done;
    }
    return Retry(errno) ? IoResult::WouldBlock : IoResult::Closed;
}

bool NoModem(SerialPortRecord&) {
    return true;
}
void NoFlowControl(SerialPortRecord&) {}

void CloseDescriptors(SerialPortRecord& p) {
    if (p.SavedReadFlags >= 0) fcntl(p.ReadFd, F_SETFL, p.SavedReadFlags);
    if (p.SavedWriteFlags >= 0 && p.WriteFd != p.ReadFd)
        fcntl(p.WriteFd, F_SETFL, p.SavedWriteFlags);
    if (p.OwnsFds) {
        close(p.ReadFd);
        if (p.WriteFd != p.ReadFd) close(p.WriteFd);
    }
    p.ReadFd = p.WriteFd = -1;
}

const LineOps SocketLine = {"socket", SocketRead,    SocketWrite,
                            NoModem,  NoFlowControl, CloseDescriptors};

// ---- Pipes, files and pseudo-terminals without a modem --------------------------------------

IoResult StreamRead(SerialPortRecord& p, uint8_t* buf, std::size_t n, std::size_t* got) {
    ssize_t r = read(p.ReadFd, buf, n);
    if (r > 0) {
        *got = std::size_t(r);
        return IoResult::Done;
    }
    if (r < 0 && Retry(errno)) return IoResult::WouldBlock;
    return IoResult::Closed; // end of file, or EIO from a terminal that hung up
}

IoResult StreamWrite(SerialPortRecord& p, const uint8_t* buf, std::size_t n, std::size_t* put) {
    ssize_t r = write(p.WriteFd, buf, n);
    if (r >= 0) {
        *put = std::size_t(r);
        return IoResult::Done;
    }
    return Retry(errno) ? IoResult::WouldBlock : IoResult::Closed;
}

const LineOps StreamLine = {"stream", StreamRead,    StreamWrite,
                            NoModem,  NoFlowControl, CloseDescriptors};

// ---- Terminals: a serial port with a modem, or a pseudo-terminal ----------------------------

// DCD where the terminal has modem lines; a pseudo-terminal has none, its hang-up decides.
bool TtyCarrier(SerialPortRecord& p) {
    int lines = 0;
    if (ioctl(p.ReadFd, TIOCMGET, &lines) != 0) return true;
    return (lines & TIOCM_CD) != 0;
}

void TtyFlowControl(SerialPortRecord& p) {
    termios t;
    if (tcgetattr(p.ReadFd, &t) != 0) return;
    if (p.HardwareFlow)
        t.c_cflag |= CRTSCTS;
    else
        t.c_cflag &= ~tcflag_t(CRTSCTS);
    tcsetattr(p.ReadFd, TCSANOW, &t);
}

void TtyClose(SerialPortRecord& p) {
    if (p.SavedTermiosValid) tcsetattr(p.ReadFd, TCSANOW, &p.SavedTermios);
    CloseDescriptors(p);
}

const LineOps TtyLine = {"terminal", StreamRead, StreamWrite, TtyCarrier, TtyFlowControl, TtyClose};

// Bytes through unchanged, the carrier watched (CLOCAL off); speed and data format stay as the
// host set them.
void MakeRaw(SerialPortRecord& p) {
    termios t;
    if (tcgetattr(p.ReadFd, &t) != 0) return;
    p.SavedTermios = t;
    p.SavedTermiosValid = true;
    t.c_iflag &=
        ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t.c_oflag &= ~tcflag_t(OPOST);
    t.c_lflag &= ~tcflag_t(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~tcflag_t(CLOCAL);
    t.c_cflag |= CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(p.ReadFd, TCSANOW, &t);
}

bool IsSocket(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool SetNonBlocking(int fd, int* saved) {
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return false;
    *saved = flags;
    return fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Picks the kind of line for descriptors that are open, and prepares them.
void TakeDescriptors(SerialPortRecord& p) {
    if (IsSocket(p.ReadFd) && IsSocket(p.WriteFd)) {
        p.Ops = &SocketLine;
        return;
    }
    if (!p.OwnsFds) {
        SetNonBlocking(p.ReadFd, &p.SavedReadFlags);
        if (p.WriteFd != p.ReadFd) SetNonBlocking(p.WriteFd, &p.SavedWriteFlags);
    }
    if (isatty(p.ReadFd)) {
        MakeRaw(p);
        p.Ops = &TtyLine;
    } else {
        p.Ops = &StreamLine;
    }
}

bool DescriptorOpen(int fd) {
    return fcntl(fd, F_GETFD) >= 0;
}

const char* KindOf(const struct stat& st) {
    if (S_ISREG(st.st_mode)) return "a regular file";
    if (S_ISDIR(st.st_mode)) return "a directory";
    if (S_ISBLK(st.st_mode)) return "a block device";
    if (S_ISCHR(st.st_mode)) return "a device that is not a terminal";
    return "neither a socket, a terminal nor a pipe";
}

// A descriptor that is no line, refused: what it is, in p.NotALine and the message.
bool Refuse(SerialPortRecord& p, const std::string& what, const std::string& kind,
            std::string* message) {
    p.NotALine = kind;
    *message = what + " is " + kind + ", not a line (a socket, a terminal or a pipe)";
    return false;
}

std::string Reason(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool OpenTcp(SerialPortRecord& p, std::string_view where, std::string* message) {
    std::string host, port;
    if (!TcpHostPort(where, &host, &port)) {
        *message = "expected tcp:HOST:PORT";
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int gai = getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (gai != 0) {
        *message = std::string("cannot find ") + host + ":" + port + ": " + gai_strerror(gai);
        return false;
    }
    int fd = -1;
    int lastError = ECONNREFUSED;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            lastError = errno;
            continue;
        }
        int r = connect(fd, a->ai_addr, a->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            pollfd w{fd, POLLOUT, 0};
            int error = ETIMEDOUT;
            if (poll(&w, 1, ConnectTimeoutMs) == 1) {
                socklen_t len = sizeof error;
                getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
            }
            r = error == 0 ? 0 : -1;
            errno = error;
        }
        if (r != 0) {
            lastError = errno;
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd < 0) {
        errno = lastError;
        *message = Reason(("cannot connect to " + host + ":" + port).c_str());
        return false;
    }
    int one = 1; // the driver gathers its writes itself
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    p.ReadFd = p.WriteFd = fd;
    p.OwnsFds = true;
    p.Ops = &SocketLine;
    return true;
}

} // namespace

bool SerialOpenLine(SerialPortRecord& p, std::string_view target, std::string* message) {
    if (target.size() == 5 && (target[0] == 's' || target[0] == 'S')) { // stdio
        if (!DescriptorOpen(0) || !DescriptorOpen(1)) {
            *message = "standard input or output is not open";
            return false;
        }
        if (std::string kind = SerialNotALine(0); !kind.empty())
            return Refuse(p, "standard input", kind, message);
        if (std::string kind = SerialNotALine(1); !kind.empty())
            return Refuse(p, "standard output", kind, message);
        p.ReadFd = 0;
        p.WriteFd = 1;
        TakeDescriptors(p);
        return true;
    }
    if (target.starts_with("fd:")) {
        LineHandle number = 0;
        if (!LineNumber(target.substr(3), 6, &number)) {
            *message = "expected fd:N with a descriptor number";
            return false;
        }
        const int fd = Fd(number);
        if (!DescriptorOpen(fd)) {
            *message = "descriptor " + std::to_string(fd) + " is not open";
            return false;
        }
        if (std::string kind = SerialNotALine(fd); !kind.empty())
            return Refuse(p, "descriptor " + std::to_string(fd), kind, message);
        p.ReadFd = p.WriteFd = fd;
        TakeDescriptors(p);
        return true;
    }
    if (target.starts_with("tcp:")) return OpenTcp(p, target.substr(4), message);

    std::string path(target);
    // A file or a directory is refused before it is opened for writing.
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISCHR(st.st_mode) && !S_ISFIFO(st.st_mode) &&
        !S_ISSOCK(st.st_mode))
        return Refuse(p, path, KindOf(st), message);
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *message = Reason("cannot open");
        return false;
    }
    if (std::string kind = SerialNotALine(fd); !kind.empty()) {
        close(fd);
        return Refuse(p, path, kind, message);
    }
    p.ReadFd = p.WriteFd = fd;
    p.OwnsFds = true;
    TakeDescriptors(p);
    return true;
}

bool SerialDescriptorIsOpen(LineHandle handle) {
    return handle >= 0 && handle <= INT_MAX && DescriptorOpen(Fd(handle));
}

std::string SerialNotALine(LineHandle handle) {
    const int fd = Fd(handle);
    struct stat st;
    if (fstat(fd, &st) != 0) return "not open";
    if (S_ISSOCK(st.st_mode) || S_ISFIFO(st.st_mode)) return "";
    if (S_ISCHR(st.st_mode) && isatty(fd)) return "";
    return KindOf(st);
}

void SerialCloseLine(SerialPortRecord& p) {
    if (p.Ops) p.Ops->Close(p);
    p.Open = false;
}

std::string LineSettingOf(LineHandle handle) {
    // Descriptor 0 is standard input with standard output, which may be two pipes.
    return handle == 0 ? "stdio" : "fd:" + std::to_string(handle);
}

bool LineTargetKnown(std::string_view target) {
    return EqualIgnoringAsciiCase(target, "stdio") || target.starts_with("fd:") ||
           target.starts_with("tcp:") || target.starts_with("/");
}

void LinesStart() {
    std::signal(SIGPIPE, SIG_IGN);
}

int LineWait(SerialPortRecord& p, bool input, bool output, int timeoutMs) {
    pollfd w[2];
    nfds_t count = 0;
    if (input) w[count++] = pollfd{Fd(p.ReadFd), POLLIN, 0};
    if (output && p.WriteFd == p.ReadFd && input)
        w[0].events |= POLLOUT;
    else if (output)
        w[count++] = pollfd{Fd(p.WriteFd), POLLOUT, 0};
    const int n = poll(w, count, timeoutMs);
    if (n < 0) return errno == EINTR ? -1 : 1;
    return n == 0 ? 0 : 1;
}

void LineWatchStop() {
    if (LineWatch.EpollFd >= 0) close(LineWatch.EpollFd);
    LineWatch = LineWatchRecord{};
}

void LineWatchStart(SerialPortRecord& p) {
    p.Watch = ReadinessWatch(Fd(p.ReadFd));
    LineWatch.EpollFd = epoll_create1(EPOLL_CLOEXEC);
    epoll_event in{};
    in.events = EPOLLIN;
    epoll_event out{};
    out.events = 0;
    bool ok = LineWatch.EpollFd >= 0 &&
              epoll_ctl(LineWatch.EpollFd, EPOLL_CTL_ADD, Fd(p.ReadFd), &in) == 0;
    if (ok && p.WriteFd != p.ReadFd)
        ok = epoll_ctl(LineWatch.EpollFd, EPOLL_CTL_ADD, Fd(p.WriteFd), &out) == 0;
    if (!ok) { // the line's own descriptor serves, and the counts read it
        ReadinessUnwatch(p.Watch);
        p.Watch = -1;
        LineWatchStop();
    }
}

void LineWatchOutput(SerialPortRecord& p, bool outputWaits) {
    if (LineWatch.EpollFd < 0 || outputWaits == LineWatch.WantsOut) return;
    LineWatch.WantsOut = outputWaits;
    epoll_event e{};
    if (p.WriteFd == p.ReadFd) {
        e.events = uint32_t(EPOLLIN) | (outputWaits ? uint32_t(EPOLLOUT) : 0u);
    } else {
        e.events = outputWaits ? uint32_t(EPOLLOUT) : 0u;
    }
    epoll_ctl(LineWatch.EpollFd, EPOLL_CTL_MOD, Fd(p.WriteFd), &e);
}

// With nothing left to send, the line's own descriptor is slept on: a key wakes the door one
// step sooner than through the epoll descriptor, which is needed only while output waits.
int LineWaitFd(SerialPortRecord& p, bool outputWaits) {
    return LineWatch.EpollFd >= 0 && outputWaits ? LineWatch.EpollFd : Fd(p.ReadFd);
}
