// The kinds of line a port can stand on, each as a small table of operations, and the opening
// of a line from its setting: stdio, fd:N, tcp:HOST:PORT or a device path.
//
// Sockets are read and written with per-call non-blocking flags, so a socket inherited from
// the host is left as it was. Pipes and terminals get O_NONBLOCK while the door runs and their
// own flags (and a terminal its settings) back when the line is closed.
#include "platform/serial.h"
#include "platform/serial_internal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int ConnectTimeoutMs = 10000;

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
    if (where.starts_with("[")) { // [v6 address]:port
        std::size_t close = where.find(']');
        if (close == std::string_view::npos || close + 1 >= where.size() ||
            where[close + 1] != ':') {
            *message = "expected tcp:HOST:PORT";
            return false;
        }
        host = std::string(where.substr(1, close - 1));
        port = std::string(where.substr(close + 2));
    } else {
        std::size_t colon = where.rfind(':');
        if (colon == std::string_view::npos) {
            *message = "expected tcp:HOST:PORT";
            return false;
        }
        host = std::string(where.substr(0, colon));
        port = std::string(where.substr(colon + 1));
    }
    if (host.empty() || port.empty()) {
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
        std::string_view digits = target.substr(3);
        int fd = 0;
        bool ok = !digits.empty() && digits.size() <= 6;
        for (char c : digits) {
            if (c < '0' || c > '9') ok = false;
            if (!ok) break; // a long or broken number is never multiplied out
            fd = fd * 10 + (c - '0');
        }
        if (!ok) {
            *message = "expected fd:N with a descriptor number";
            return false;
        }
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

bool SerialDescriptorIsOpen(int fd) {
    return fd >= 0 && DescriptorOpen(fd);
}

std::string SerialNotALine(int fd) {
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
