// The receive side of a telnet line on any bytes. The first byte chooses how:
//   bits 0-1 = 3   the real serial driver on one end of a socket pair ("COM1=fd:N", bit 3 adds
//                  "+telnet"), the bytes written into the other end, read back through the
//                  FOSSIL receive and status services;
//   otherwise      the telnet parser in process, once on the whole input and once in pieces
//                  whose lengths come from the second byte; bit 2 sends our offers first.
// Both must agree with the parser run on the whole input: the same data bytes and the same
// answers. Data out is never longer than data in, an answer needs three bytes in, and the
// parser's state stays one of its own.
#include "fuzz/fuzz_support.h"
#include "platform/charset.h"
#include "platform/serial.h"
#include "platform/serial_internal.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

struct Decoded {
    std::string Data;
    std::string Answers;
};

Decoded DecodeWhole(std::string_view raw, bool offer, TelnetState& t) {
    Decoded d;
    if (offer) d.Answers = TelnetOffer(t);
    std::vector<uint8_t> buffer(raw.size() + 1);
    const std::size_t n = TelnetDecode(t, raw, buffer.data(), d.Answers);
    Check(n <= raw.size());
    d.Data.assign(reinterpret_cast<const char*>(buffer.data()), n);
    return d;
}

void CheckState(const TelnetState& t) {
    Check(uint8_t(t.State) <= uint8_t(TelnetParse::SubIac));
    if (t.State == TelnetParse::Option)
        Check(t.Command == TelnetWill || t.Command == TelnetWont || t.Command == TelnetDo ||
              t.Command == TelnetDont);
    if (t.State == TelnetParse::Sub || t.State == TelnetParse::SubIac)
        Check(t.SubLength < TelnetSubLimit); // a subnegotiation never outgrows its bound
}

bool SameState(const TelnetState& a, const TelnetState& b) {
    for (int i = 0; i < 4; i++)
        if (a.LocalOffered[i] != b.LocalOffered[i] || a.LocalOn[i] != b.LocalOn[i] ||
            a.PeerAsked[i] != b.PeerAsked[i] || a.PeerOn[i] != b.PeerOn[i])
            return false;
    const bool inSub = a.State == TelnetParse::Sub || a.State == TelnetParse::SubIac;
    return a.State == b.State && (a.State != TelnetParse::Option || a.Command == b.Command) &&
           (!inSub || a.SubLength == b.SubLength);
}

void InProcess(std::string_view raw, bool offer, uint8_t seed) {
    TelnetState whole;
    const Decoded reference = DecodeWhole(raw, offer, whole);
    CheckState(whole);
    const std::size_t offerLength = offer ? 12 : 0;
    Check(reference.Answers.size() <= offerLength + raw.size());

    TelnetState pieces;
    Decoded split;
    if (offer) split.Answers = TelnetOffer(pieces);
    std::vector<uint8_t> buffer(raw.size() + 1);
    uint32_t state = seed * 2654435761u + 1;
    for (std::size_t at = 0; at < raw.size();) {
        state = state * 1103515245u + 12345u;
        const std::size_t length = std::min<std::size_t>(raw.size() - at, 1 + (state >> 16) % 7);
        const std::size_t n =
            TelnetDecode(pieces, raw.substr(at, length), buffer.data(), split.Answers);
        Check(n <= length);
        split.Data.append(reinterpret_cast<const char*>(buffer.data()), n);
        CheckState(pieces);
        at += length;
    }
    Check(split.Data == reference.Data);
    Check(split.Answers == reference.Answers);
    Check(SameState(whole, pieces));
}

// ---- The real driver over a socket pair ----------------------------------------------------

int DriverEnd = -1; // the door's end of the line
int PeerEnd = -1;   // the caller's end

void OpenSocketPair() {
    if (DriverEnd >= 0) return;
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    DriverEnd = fds[0];
    PeerEnd = fds[1];
    int size = 1 << 20;
    setsockopt(DriverEnd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(PeerEnd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(DriverEnd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(PeerEnd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
}

uint16_t Service(uint8_t service) {
    FossilRegisters r;
    r.AX = uint16_t(service << 8);
    r.DX = 0;
    FossilInterrupt(r);
    return r.AX;
}

std::string DrainPeer() {
    std::string got;
    char buffer[4096];
    for (;;) {
        ssize_t n = recv(PeerEnd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n <= 0) break;
        got.append(buffer, std::size_t(n));
    }
    return got;
}

int UnreadOnLine() {
    int n = 0;
    ioctl(DriverEnd, FIONREAD, &n);
    return n;
}

void ThroughDriver(std::string_view raw, bool telnet) {
    constexpr std::size_t MaxInput = 1 << 16; // well inside the socket buffers
    if (raw.size() > MaxInput) return;
    OpenSocketPair();
    DrainPeer();
    SerialDriverFromSetting("COM1=fd:" + std::to_string(DriverEnd) + (telnet ? "+telnet" : ""));
    Check((Service(0x04) & 0xFFFF) == 0x1954);

    TelnetState t;
    Decoded reference = telnet ? DecodeWhole(raw, true, t) : Decoded{std::string(raw), ""};
    // The caller's escape sequences never become keys: what the receive service hands on is the
    // data without them, a lone ESC at the end once the line has stayed quiet.
    {
        CallerEscapes escapes;
        std::string keys(reference.Data.size() + 1, '\0');
        std::size_t n = CallerEscapesTake(
            escapes, nullptr, reinterpret_cast<const uint8_t*>(reference.Data.data()),
            reference.Data.size(), reinterpret_cast<uint8_t*>(keys.data()));
        n += CallerEscapesSettle(escapes, reinterpret_cast<uint8_t*>(keys.data()) + n);
        keys.resize(n);
        reference.Data = keys;
    }

    for (std::size_t at = 0; at < raw.size();) {
        ssize_t n = send(PeerEnd, raw.data() + at, raw.size() - at, 0);
        Check(n > 0);
        at += std::size_t(n);
    }
    // Every data byte the parser finds arrives through the receive service, in order.
    for (char expected : reference.Data) {
        // A signal cuts the receive's wait short (the fuzzer's own alarm does, once a second,
        // while a lone ESC waits for the line to stay quiet): asked again, with the line up.
        uint16_t ax = Service(0x02);
        for (int again = 0; ax > 0xFF && again < 20 && (Service(0x03) & 0x0080) != 0; again++)
            ax = Service(0x02);
        Check(ax <= 0xFF); // a byte, not the time-out
        Check(uint8_t(ax) == uint8_t(expected));
    }
    // Whatever is left on the line holds commands only.
    for (int rounds = 0; rounds < 64; rounds++) {
        const uint16_t status = Service(0x03);
        Check((status & 0x0100) == 0);
        Check((status & 0x0080) != 0);
        if (UnreadOnLine() == 0) break;
    }
    Check(UnreadOnLine() == 0);
    Check(DrainPeer() == reference.Answers);
    SerialDriverClose();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::string_view raw(reinterpret_cast<const char*>(data + 2), size - 2);
    if ((data[0] & 3) == 3)
        ThroughDriver(raw, (data[0] & 8) != 0);
    else
        InProcess(raw, (data[0] & 4) != 0, data[1]);
    return 0;
}
