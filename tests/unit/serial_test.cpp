// The real serial driver on socket pairs, pseudo-terminals and a local TCP port; the telnet
// decoder on its own.
#include "platform/clock.h"
#include "platform/halt.h"
#include "platform/readiness.h"
#include "platform/serial.h"
#include "platform/serial_internal.h"
#include "platform/wait.h"
#include "unit/support/io_uring_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint16_t Signature = 0x1954;
// What a telnet line sends first: WILL ECHO, WILL SGA, WILL BINARY, DO BINARY.
const std::string TelnetOffers("\xFF\xFB\x01\xFF\xFB\x03\xFF\xFB\x00\xFF\xFD\x00", 12);

uint16_t Call(uint8_t service, uint8_t data = 0, uint16_t dx = 0) {
    FossilRegisters r;
    r.AX = uint16_t(service << 8 | data);
    r.DX = dx;
    FossilInterrupt(r);
    return r.AX;
}
uint16_t Initialise(uint16_t dx = 0) {
    return Call(0x04, 0, dx);
}
uint16_t Status() {
    return Call(0x03);
}
bool DataWaiting() {
    return Status() & 0x0100;
}
bool Room() {
    return Status() & 0x2000;
}
bool Carrier() {
    return Status() & 0x0080;
}
void Send(std::string_view bytes) {
    for (char c : bytes)
        ASSERT_EQ(Call(0x01, uint8_t(c)) & 0x8000, 0);
}

// What the driver received, through its services (status until data, then receive).
std::string ReceiveFromDriver(std::size_t count, int timeoutMs = 2000) {
    std::string got;
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (got.size() < count && std::chrono::steady_clock::now() < until) {
        if (DataWaiting())
            got += char(Call(0x02) & 0xFF);
        else
            poll(nullptr, 0, 1);
    }
    return got;
}

// What arrived at the far end, until it has been quiet for quietMs.
std::string ReadPeer(int fd, int quietMs = 100) {
    std::string got;
    char buf[65536];
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, quietMs) == 1) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, std::size_t(n));
    }
    return got;
}

void WritePeer(int fd, std::string_view bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

// One line between the door's end (given to the driver as fd:N) and the caller's end.
struct Line {
    int Door = -1, Caller = -1;
    void Close() {
        if (Door >= 0) close(Door);
        if (Caller >= 0) close(Caller);
        Door = Caller = -1;
    }
};
Line SocketLine() {
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    return Line{sv[0], sv[1]};
}
Line PtyLine() {
    int master = -1, slave = -1;
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    return Line{slave, master};
}

// Standard error captured while the driver is set up.
std::string SetUpDriverCapturingErrors(const std::string& setting) {
    std::fflush(stderr);
    char path[] = "/tmp/serial-test-XXXXXX";
    int fd = mkstemp(path);
    int saved = dup(2);
    dup2(fd, 2);
    SerialDriverFromSetting(setting);
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    char buf[1024];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;)
        text.append(buf, std::size_t(n));
    close(fd);
    unlink(path);
    return text;
}

// The ways the driver can read the active port's line: told by its readiness watch, or by
// the counts (a host without io_uring). The watched way is left out where the host has none.
struct ReadWay {
    const char* Name;
    bool Watched;
};
std::vector<ReadWay> ReadWays() {
    std::vector<ReadWay> ways = {{"read by the counts", false}};
    if (HostHasIoUring()) ways.insert(ways.begin(), {"watched", true});
    return ways;
}

class SerialTest : public ::testing::Test {
  protected:
    void SetUp() override { SerialUseLoopback(); }
    void TearDown() override {
        SerialUseLoopback();
        ReadinessSetAvailable(true);
        line.Close();
    }
    void Open(Line l, const std::string& suffix = "") {
        line = l;
        SerialDriverFromSetting("COM1=fd:" + std::to_string(line.Door) + suffix);
        ASSERT_EQ(Initialise(), Signature);
    }
    // Opens the line read the given way; false (with a failure) when the way is not in use.
    bool Open(const ReadWay& way, Line l, const std::string& suffix = "") {
        ReadinessSetAvailable(way.Watched);
        Open(l, suffix);
        const bool watched = SerialPort(0)->Watch >= 0;
        EXPECT_EQ(watched, way.Watched);
        return watched == way.Watched;
    }
    void Close() {
        SerialUseLoopback();
        line.Close();
    }
    Line line;
};

// The line's reads counted, through a copy of the port's operations.
struct CountedReads {
    static inline const LineOps* Real = nullptr;
    static inline int Reads = 0, Empty = 0; // calls, and calls that found nothing
    LineOps Ops{};
    static IoResult Read(SerialPortRecord& p, uint8_t* buf, std::size_t n, std::size_t* got) {
        const IoResult r = Real->Read(p, buf, n, got);
        Reads++;
        if (r == IoResult::WouldBlock) Empty++;
        return r;
    }
    SerialPortRecord& Port;
    explicit CountedReads(SerialPortRecord& p) : Port(p) {
        Real = p.Ops;
        Ops = *p.Ops;
        Ops.Read = Read;
        p.Ops = &Ops;
        Reads = Empty = 0;
    }
    ~CountedReads() {
        if (Port.Ops == &Ops) Port.Ops = Real;
    }
};

TEST_F(SerialTest, BytesBothWaysUnchanged) {
    // Every byte value, CR LF included, passes both ways: a terminal line is in raw mode.
    std::string all;
    for (int i = 0; i < 256; i++)
        all += char(i);
    for (bool pty : {false, true}) {
        SCOPED_TRACE(pty ? "pseudo-terminal" : "socket pair");
        Open(pty ? PtyLine() : SocketLine());
        EXPECT_TRUE(Carrier());
        EXPECT_FALSE(DataWaiting());
        Send(all);
        SerialFlush(1000);
        EXPECT_EQ(ReadPeer(line.Caller), all);
        WritePeer(line.Caller, all);
        EXPECT_EQ(ReceiveFromDriver(all.size()), all);
        EXPECT_FALSE(DataWaiting());
        SerialUseLoopback();
        line.Close();
    }
}

TEST_F(SerialTest, APauseHandsTheCallerWhatWasSentBeforeIt) {
    // The closing screen, then the door's five-second pause: the caller must see the screen
    // during the pause, not when the door ends.
    UseSystemClock();
    Open(SocketLine());
    Send("You have 58 Min Remaining");
    Delay(20);
    pollfd p{line.Caller, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 0), 1) << "nothing reached the caller during the pause";
    EXPECT_EQ(ReadPeer(line.Caller), "You have 58 Min Remaining");
}

TEST_F(SerialTest, CarrierDropsWhenTheFarEndGoesAway) {
    struct Case {
        const char* Name;
        bool Pty;
        bool SendFirst; // the line dies under a write rather than while idle
    };
    for (const ReadWay& way : ReadWays()) {
        for (Case c : {Case{"socket closed", false, false}, Case{"pty hung up", true, false},
                       Case{"socket closed under writes", false, true},
                       Case{"pty hung up under writes", true, true}}) {
            SCOPED_TRACE(std::string(way.Name) + ", " + c.Name);
            if (!Open(way, c.Pty ? PtyLine() : SocketLine())) return;
            ASSERT_TRUE(Carrier());
            close(line.Caller);
            line.Caller = -1;
            if (c.SendFirst) {
                // A megabyte into a dead line: no signal ends us, no write blocks, nothing times
                // out.
                for (int i = 0; i < (1 << 20); i++)
                    ASSERT_EQ(Call(0x01, 'x') & 0x8000, 0) << "byte " << i;
                SerialFlush(1000);
            }
            EXPECT_FALSE(Carrier());
            EXPECT_TRUE(Room()); // a sender polling for room is not held up by a dead line
            EXPECT_EQ(SerialWaitFd(), -1);
            Close();
        }
    }
}

TEST_F(SerialTest, HangupSignalDropsTheCarrier) {
    Open(SocketLine());
    ASSERT_TRUE(Carrier());
    InstallSignalHandlers();
    raise(SIGHUP);
    EXPECT_FALSE(Carrier());
    EXPECT_TRUE(Room());
    ClearSignalFlags();
    EXPECT_FALSE(Carrier()); // the line stays gone
    signal(SIGHUP, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}

TEST_F(SerialTest, CarrierStaysWhileTheCallerHasUnreadBytes) {
    for (const ReadWay& way : ReadWays()) {
        SCOPED_TRACE(way.Name);
        if (!Open(way, SocketLine())) return;
        WritePeer(line.Caller, "bye");
        close(line.Caller);
        line.Caller = -1;
        // The bytes that came before the close are still there to read.
        EXPECT_EQ(ReceiveFromDriver(3), "bye");
        EXPECT_FALSE(Carrier());
        Close();
    }
}

// The door's key wait at a prompt, as the idle wait and the line input make it: looks at the
// line, a sleep on the wait descriptor, the key taken, its echo sent, the carrier checks after
// it. A watched line is read once per key and never in vain; a hang-up is seen at the next
// look either way.
TEST_F(SerialTest, TheKeyWaitReadsTheLineOnlyWhenAKeyCame) {
    for (const ReadWay& way : ReadWays()) {
        SCOPED_TRACE(way.Name);
        if (!Open(way, SocketLine())) return;
        EXPECT_FALSE(DataWaiting()); // the first look after the watch began reads once
        CountedReads counted(*SerialPort(0));
        for (char key : std::string("ab\r")) {
            for (int look = 0; look < 4; look++)
                ASSERT_FALSE(DataWaiting());
            EXPECT_FALSE(SerialHasBufferedInput()); // the wait is about to sleep
            WritePeer(line.Caller, std::string(1, key));
            pollfd w{SerialWaitFd(), POLLIN, 0};
            ASSERT_EQ(poll(&w, 1, 2000), 1);
            ASSERT_TRUE(DataWaiting());
            EXPECT_EQ(Call(0x02) & 0xFF, uint8_t(key));
            Call(0x01, uint8_t(key));                                 // the echo
            EXPECT_EQ(ReadPeer(line.Caller, 0), std::string(1, key)); // went out at once
            for (int look = 0; look < 3; look++)
                EXPECT_EQ(Status() & 0x0180, 0x0080); // carrier, nothing waiting
        }
        if (way.Watched) {
            EXPECT_EQ(CountedReads::Reads, 3);
            EXPECT_EQ(CountedReads::Empty, 0);
        }
        close(line.Caller);
        line.Caller = -1;
        pollfd w{SerialWaitFd(), POLLIN, 0};
        EXPECT_EQ(poll(&w, 1, 2000), 1);
        EXPECT_FALSE(Carrier());
        Close();
        EXPECT_EQ(ReadinessRingFd(), -1); // the ring goes with the driver's close
    }
}

// Sends until the driver's transmit buffer is full to the last byte, behind a line that has
// stopped taking any.
void FillTheBuffer(bool& sawNoRoom) {
    const SerialPortRecord& p = *SerialPort(0);
    for (int i = 0; i < (4 << 20) && p.TxEnd - p.TxStart < SerialTxSize; i++) {
        if (!Room()) sawNoRoom = true;
        ASSERT_EQ(Call(0x01, 'x') & 0x8000, 0);
    }
    ASSERT_EQ(p.TxEnd - p.TxStart, SerialTxSize);
}

TEST_F(SerialTest, PeerThatStopsReadingEndsInTimeoutAfterTheBoundedWait) {
    using Clock = std::chrono::steady_clock;
    const auto since = [](Clock::time_point t) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
    };
    Line l = SocketLine();
    int small = 4096;
    setsockopt(l.Door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(l.Caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    Open(l);
    SerialSetTransmitTimeout(600, 300);
    // While there is room, bytes are taken at once; once the buffer is full the status says so.
    bool sawNoRoom = false;
    FillTheBuffer(sawNoRoom);
    ASSERT_TRUE(sawNoRoom);
    EXPECT_EQ(Status() & 0x8000, 0); // the line stalled only now
    // The time-out is counted from the line's last byte, not from when a transmit began to wait.
    const auto full = Clock::now();
    poll(nullptr, 0, 400);
    EXPECT_NE(Call(0x01, 'x') & 0x8000, 0);
    EXPECT_GE(since(full), 590);
    EXPECT_LT(since(full), 900);
    EXPECT_TRUE(Carrier()); // a time-out is not a lost line

    // After the time-out a full buffer is waited for only the grace, in all: one wait, then
    // none; the status tells a sender polling for room, and the flush at the end gives up too.
    auto grace = Clock::now();
    EXPECT_NE(Call(0x01, 'x') & 0x8000, 0);
    EXPECT_GE(since(grace), 290);
    EXPECT_LT(since(grace), 1500);
    grace = Clock::now();
    EXPECT_NE(Call(0x01, 'x') & 0x8000, 0);
    EXPECT_NE(Status() & 0x8000, 0);
    SerialFlush(60000);
    EXPECT_LT(since(grace), 200);

    // A signal (SIGTERM, say) cuts the wait short: the door must get to its key check.
    PendingSignal = SIGTERM;
    EXPECT_EQ(Call(0x01, 'x') & 0x8000, 0);
    PendingSignal = 0;

    // Once the caller reads again, there is room again.
    std::string drained = ReadPeer(line.Caller);
    EXPECT_FALSE(drained.empty());
    EXPECT_TRUE(Room());
    EXPECT_EQ(Status() & 0x8000, 0);
}

// After a time-out, a caller who reads again within the grace gets what follows: the transmit
// that waits for room takes it as soon as the line does.
TEST_F(SerialTest, ACallerWhoReadsAgainWithinTheGraceGetsTheRest) {
    Line l = SocketLine();
    int small = 4096;
    setsockopt(l.Door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(l.Caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    Open(l);
    SerialSetTransmitTimeout(300, 2000);
    bool sawNoRoom = false;
    FillTheBuffer(sawNoRoom);
    ASSERT_NE(Call(0x01, 'x') & 0x8000, 0);
    std::string got;
    std::thread reader([&] {
        poll(nullptr, 0, 200);
        got = ReadPeer(line.Caller, 1000);
    });
    Send("Returning to Demo Bbs");
    SerialFlush(5000);
    reader.join();
    EXPECT_EQ(got.size() >= 21 ? got.substr(got.size() - 21) : got, "Returning to Demo Bbs");
}

TEST_F(SerialTest, WaitDescriptorWakesForDataAndForAPendingTail) {
    Line l = SocketLine();
    int small = 4096;
    setsockopt(l.Door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(l.Caller, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    Open(l);
    auto ready = [](int timeoutMs) {
        pollfd p{SerialWaitFd(), POLLIN, 0};
        return poll(&p, 1, timeoutMs) == 1;
    };
    EXPECT_FALSE(ready(0));
    WritePeer(line.Caller, "k");
    EXPECT_TRUE(ready(1000));
    EXPECT_EQ(ReceiveFromDriver(1), "k");
    EXPECT_FALSE(SerialHasBufferedInput());
    EXPECT_FALSE(ready(0));

    // More than the kernel takes: the rest waits in the transmit buffer.
    std::string screen(12000, 's');
    Send(screen);
    EXPECT_FALSE(SerialHasBufferedInput());
    int fd = SerialWaitFd();
    pollfd wait{fd, POLLIN, 0};
    EXPECT_EQ(poll(&wait, 1, 0), 0); // the line takes nothing now; nothing to do
    // The caller reads; the wait wakes so the door can send the rest without a clock event.
    std::string arrived = ReadPeer(line.Caller, 10);
    EXPECT_LT(arrived.size(), screen.size());
    EXPECT_EQ(poll(&wait, 1, 1000), 1);
    for (int round = 0; round < 200 && arrived.size() < screen.size(); round++) {
        SerialHasBufferedInput(); // what the idle wait calls before it sleeps again
        arrived += ReadPeer(line.Caller, 10);
    }
    EXPECT_EQ(arrived, screen);
    EXPECT_EQ(poll(&wait, 1, 0), 0);
}

TEST_F(SerialTest, FloodIsTakenInOnlyAsFastAsTheDoorReads) {
    Line l = SocketLine();
    int small = 8192;
    setsockopt(l.Door, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    setsockopt(l.Caller, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    Open(l);
    constexpr std::size_t floodSize = 1 << 20;
    std::string flood(floodSize, '\0');
    for (std::size_t i = 0; i < floodSize; i++)
        flood[i] = char(i * 7 + i / 251);
    std::atomic<std::size_t> written{0};
    std::thread writer([&] {
        while (written < floodSize) {
            ssize_t n = write(line.Caller, flood.data() + written, floodSize - written);
            if (n <= 0) break;
            written += std::size_t(n);
        }
    });
    // The door polls but does not read: the driver must not swallow the flood.
    EXPECT_FALSE(ReceiveFromDriver(0).size());
    bool waiting = false;
    for (int i = 0; i < 1000 && !waiting; i++) {
        waiting = DataWaiting();
        if (!waiting) poll(nullptr, 0, 1);
    }
    EXPECT_TRUE(waiting);
    for (int i = 0; i < 2000; i++)
        DataWaiting();
    poll(nullptr, 0, 50);
    EXPECT_LT(written.load(), floodSize / 2);
    // Every byte arrives, in order, as the door reads.
    std::string got;
    got.reserve(floodSize);
    while (got.size() < floodSize) {
        if (!DataWaiting()) {
            pollfd p{SerialWaitFd(), POLLIN, 0};
            if (poll(&p, 1, 2000) != 1) break;
            continue;
        }
        got += char(Call(0x02) & 0xFF);
    }
    writer.join();
    EXPECT_TRUE(got == flood) << "received " << got.size() << " bytes";
}

TEST_F(SerialTest, TelnetLine) {
    Open(SocketLine(), "+telnet");
    SerialFlush(1000);
    // The offers at initialisation, then 0xFF doubled on the way out.
    EXPECT_EQ(ReadPeer(line.Caller), TelnetOffers);
    Send("a\xFF"
         "b");
    SerialFlush(1000);
    EXPECT_EQ(ReadPeer(line.Caller), "a\xFF\xFF"
                                     "b");
    // A command split across two reads is still taken out, and answered.
    WritePeer(line.Caller, "x\xFF");
    EXPECT_EQ(ReceiveFromDriver(1), "x");
    EXPECT_FALSE(DataWaiting());
    WritePeer(line.Caller, "\xFD\x18y\r\n"); // DO TERMINAL-TYPE
    EXPECT_EQ(ReceiveFromDriver(2), "y\r");
    EXPECT_FALSE(DataWaiting());
    SerialFlush(1000);
    EXPECT_EQ(ReadPeer(line.Caller), "\xFF\xFC\x18"); // WONT TERMINAL-TYPE
    // Initialising the port again offers nothing again.
    ASSERT_EQ(Initialise(), Signature);
    SerialFlush(1000);
    EXPECT_EQ(ReadPeer(line.Caller, 50), "");
}

// The PC's characters both ways, whether the client takes BINARY or not: its answers are not
// answered, its 8-bit bytes and doubled 255 arrive as they are, and 255 still goes out doubled.
TEST_F(SerialTest, TelnetBinaryWithAClientThatAcceptsAndOneThatRefuses) {
    struct Client {
        const char* Name;
        std::string Answers;
    };
    for (const Client& c : {Client{"accepts", std::string("\xFF\xFD\x00\xFF\xFB\x00", 6)},
                            Client{"refuses", std::string("\xFF\xFE\x00\xFF\xFC\x00", 6)}}) {
        SCOPED_TRACE(c.Name);
        Open(SocketLine(), "+telnet");
        SerialFlush(1000);
        ASSERT_EQ(ReadPeer(line.Caller), TelnetOffers);
        WritePeer(line.Caller, c.Answers + "\x82\x9d\xff\xff\xdb\r\n");
        EXPECT_EQ(ReceiveFromDriver(5), "\x82\x9d\xff\xdb\r");
        EXPECT_FALSE(DataWaiting());
        Send("\xbc\xff");
        SerialFlush(1000);
        EXPECT_EQ(ReadPeer(line.Caller), "\xbc\xff\xff"); // nothing but the data
        Close();
    }
}

// Service 19h: bytes taken, until all are; a key the caller typed stops a block after its first
// byte; the reads of the line fall where single transmits would have made them.
// The status word the block answered in BX goes to *status.
std::size_t SendBlock(std::string_view bytes, uint16_t* status = nullptr) {
    FossilRegisters r;
    r.AX = 0x1900;
    r.CX = uint16_t(bytes.size());
    r.EsDi = reinterpret_cast<const uint8_t*>(bytes.data());
    FossilInterrupt(r);
    if (status) *status = r.BX;
    return r.AX;
}

TEST_F(SerialTest, BlockTransmitStopsWhereAKeyCouldBeSeen) {
    for (const ReadWay& way : ReadWays()) {
        for (bool telnet : {false, true}) {
            SCOPED_TRACE(std::string(way.Name) + (telnet ? ", telnet" : ", plain"));
            if (!Open(way, SocketLine(), telnet ? "+telnet" : "")) return;
            SerialFlush(1000);
            ReadPeer(line.Caller, 20); // the telnet offers
            std::string screen;
            for (int i = 0; i < 6000; i++)
                screen += char(i % 7 == 0 ? 0xFF : 'a' + i % 26);
            // A key typed before the output: the first block is one byte, and the key is there,
            // in the status word the block answers too.
            WritePeer(line.Caller, "s");
            uint16_t status = 0;
            ASSERT_EQ(SendBlock(screen, &status), 1u);
            EXPECT_EQ(status & (FossilStatusData | FossilStatusRoom | FossilStatusCarrier),
                      FossilStatusData | FossilStatusRoom | FossilStatusCarrier);
            EXPECT_TRUE(DataWaiting());
            EXPECT_EQ(Call(0x02) & 0xFF, 's');
            // Then blocks of up to 1000 bytes with a status call after each, as the door sends a
            // display, and a key typed during the output. A watched line sees it at the next
            // look; read by the counts, within the 256 bytes after which single transmits would
            // have read the line.
            std::size_t sent = 1, largest = 0, typedAt = 0, seenAt = 0;
            while (sent < screen.size()) {
                const std::size_t n =
                    SendBlock(std::string_view(screen).substr(sent, 1000), &status);
                ASSERT_GT(n, 0u);
                if (typedAt == 0) { // nothing typed yet
                    EXPECT_EQ(status & FossilStatusData, 0);
                }
                largest = std::max(largest, n);
                sent += n;
                if (typedAt == 0 && sent >= 1500) {
                    WritePeer(line.Caller, "q");
                    typedAt = sent;
                }
                if (typedAt != 0 && seenAt == 0 && DataWaiting()) {
                    seenAt = sent;
                    EXPECT_EQ(Call(0x02) & 0xFF, 'q');
                }
            }
            ASSERT_NE(seenAt, 0u);
            if (way.Watched) {
                EXPECT_EQ(seenAt, typedAt);
                EXPECT_EQ(largest, 1000u); // not cut where the counts would read
            } else {
                EXPECT_LE(seenAt - typedAt, 256u);
                EXPECT_LE(largest, 256u);
            }
            SerialFlush(1000);
            std::string expected = screen;
            if (telnet) {
                expected.clear();
                for (char c : screen) {
                    expected += c;
                    if (c == '\xFF') expected += c;
                }
            }
            EXPECT_EQ(ReadPeer(line.Caller), expected);
            Close();
        }
    }
}

TEST_F(SerialTest, ALargeBlockGoesToTheLineAtOnceAndWhatWaitsFollowsInOrder) {
    for (const ReadWay& way : ReadWays()) {
        for (bool pty : {false, true}) { // a terminal line takes a large write in part
            SCOPED_TRACE(std::string(way.Name) + (pty ? ", terminal" : ", socket"));
            if (!Open(way, pty ? PtyLine() : SocketLine())) return;
            int small = 32768;
            if (!pty) setsockopt(line.Door, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
            // What reaches the caller as it reads and the driver flushes, up to count bytes.
            auto readAll = [&](std::size_t count) {
                std::string got;
                for (int tries = 0; tries < 200 && got.size() < count; tries++) {
                    got += ReadPeer(line.Caller, 10);
                    SerialFlush(10);
                }
                return got;
            };
            std::string screen;
            for (int i = 0; i < 1000000; i++)
                screen += char('a' + i % 26 + (i / 26) % 3);
            // A watched line takes a block larger than the transmit buffer whole; on a socket it
            // arrives without a flush.
            const std::size_t first = SendBlock(std::string_view(screen).substr(0, 20000));
            if (way.Watched) {
                ASSERT_EQ(first, 20000u);
            } else {
                ASSERT_GT(first, 0u);
            }
            if (way.Watched && !pty)
                EXPECT_EQ(ReadPeer(line.Caller), screen.substr(0, first));
            else
                EXPECT_EQ(readAll(first), screen.substr(0, first));
            // A caller that stops reading: blocks are taken as far as the line and then the
            // buffer have room, and everything taken reaches the caller in order once it reads.
            std::size_t sent = first;
            for (std::size_t n; sent < screen.size() &&
                                (n = SendBlock(std::string_view(screen).substr(sent, 20000))) != 0;)
                sent += n;
            EXPECT_LT(sent, screen.size()) << "the line and the buffer took everything";
            EXPECT_EQ(readAll(sent - first), screen.substr(first, sent - first));
            Close();
        }
    }
}

// The caller's end shut in the middle of a display, while the line still takes what is sent:
// only the read of the line sees it. Watched, at the next look; by the counts, within 256 bytes.
TEST_F(SerialTest, AHangupDuringALongOutputEndsWithCarrierLost) {
    for (const ReadWay& way : ReadWays()) {
        SCOPED_TRACE(way.Name);
        if (!Open(way, SocketLine())) return;
        const std::string screen(8000, 'x');
        std::size_t sent = 0, hungAt = 0, lostAt = 0;
        while (sent < screen.size() && lostAt == 0) {
            sent += SendBlock(std::string_view(screen).substr(sent, 500));
            if (hungAt == 0 && sent >= 1000) {
                ASSERT_EQ(shutdown(line.Caller, SHUT_WR), 0);
                hungAt = sent;
            }
            if (hungAt != 0 && !Carrier()) lostAt = sent;
        }
        ASSERT_NE(lostAt, 0u);
        EXPECT_LE(lostAt - hungAt, way.Watched ? 0u : 256u);
        EXPECT_EQ(SerialWaitFd(), -1);
        Close();
    }
}

TEST_F(SerialTest, TcpLineConnectsToTheHostsPort) {
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    SerialDriverFromSetting("COM2=tcp:127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
    line.Caller = accept(listener, nullptr, nullptr);
    close(listener);
    ASSERT_GE(line.Caller, 0);
    ASSERT_EQ(Initialise(1), Signature);
    EXPECT_NE(Initialise(0), Signature);
    FossilRegisters r;
    r.AX = 0x0100 | 'T';
    r.DX = 1;
    FossilInterrupt(r);
    SerialFlush(1000);
    EXPECT_EQ(ReadPeer(line.Caller), "T");
    WritePeer(line.Caller, "u");
    pollfd p{SerialWaitFd(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 1000), 1);
    EXPECT_EQ(Call(0x03, 0, 1) & 0x0180, 0x0180); // data waiting, carrier
    EXPECT_EQ(Call(0x02, 0, 1) & 0xFF, 'u');
}

TEST_F(SerialTest, TerminalSettingsForTheCallAndGivenBackAfter) {
    Line l = PtyLine();
    termios before;
    ASSERT_EQ(tcgetattr(l.Door, &before), 0);
    int flagsBefore = fcntl(l.Door, F_GETFL);
    Open(l);
    termios during;
    ASSERT_EQ(tcgetattr(line.Door, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(during.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(during.c_cflag & CRTSCTS, 0u);
    Call(0x0F, 0x02); // CTS/RTS flow control
    ASSERT_EQ(tcgetattr(line.Door, &during), 0);
    EXPECT_NE(during.c_cflag & CRTSCTS, 0u);
    SerialUseLoopback();
    termios after;
    ASSERT_EQ(tcgetattr(line.Door, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
    EXPECT_EQ(fcntl(line.Door, F_GETFL), flagsBefore);
}

TEST_F(SerialTest, SettingsThatFailSayOneLineAndLeaveNoDriver) {
    int closed = 900;
    ASSERT_LT(fcntl(closed, F_GETFD), 0);
    const std::string bad[] = {
        "COM1=modem",
        "COM1",
        "COM9=stdio",
        "LPT1=stdio",
        "COM1=fd:three",
        "COM1=fd:" + std::to_string(closed),
        "COM1=fd:99999999999",
        "COM1=fd:2147483648",
        "COM1=/nonexistent/ttyS9",
        "COM1=stdio;COM1=fd:0",
        "COM1=tcp:127.0.0.1",
    };
    for (const std::string& setting : bad) {
        SCOPED_TRACE(setting);
        std::string said = SetUpDriverCapturingErrors(setting);
        EXPECT_TRUE(said.starts_with("FOSSIL: ")) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_TRUE(said.ends_with("\n"));
        EXPECT_NE(Call(0x1C, 0, 0x00FF), Signature);
        EXPECT_NE(Initialise(0x00FF), Signature);
        EXPECT_NE(Initialise(0), Signature);
    }
}

TEST_F(SerialTest, OnePortThatFailsLeavesTheOthers) {
    line = SocketLine();
    std::string said = SetUpDriverCapturingErrors(
        "COM1=/nonexistent/ttyS9; com2 = fd:" + std::to_string(line.Door) + "+TELNET");
    EXPECT_TRUE(said.starts_with("FOSSIL: COM1=/nonexistent/ttyS9: ")) << said;
    EXPECT_EQ(Initialise(0x00FF), Signature);
    EXPECT_NE(Initialise(0), Signature);
    EXPECT_EQ(Initialise(1), Signature);
    EXPECT_EQ(SetUpDriverCapturingErrors("COM1=fd:" + std::to_string(line.Door)), "");
    EXPECT_EQ(Call(0x1C, 0, 0x00FF), Signature);
    EXPECT_FALSE(SerialStdioIsLine());
    SerialDriverFromSetting("");
    EXPECT_NE(Initialise(0x00FF), Signature);
}

// A line is a socket, a terminal or a pipe. Anything else would read as a hang-up at once (a
// file) or as an endless flood (/dev/zero): refused without a word from the driver, and told
// to the door, which names it when the call needs the port.
TEST_F(SerialTest, OnlySocketsTerminalsAndPipesAreLines) {
    char dir[] = "/tmp/serial-kinds-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/line.txt";
    std::fclose(std::fopen(file.c_str(), "w"));
    const int fileFd = open(file.c_str(), O_RDWR);
    const int nullFd = open("/dev/null", O_RDWR);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    Line socket = SocketLine(), pty = PtyLine();
    struct Case {
        std::string Target;
        const char* Kind; // "" for a line
    };
    const Case cases[] = {
        {"fd:" + std::to_string(socket.Door), ""},
        {"fd:" + std::to_string(pty.Door), ""},
        {"fd:" + std::to_string(pipeFds[0]), ""},
        {"fd:" + std::to_string(fileFd), "a regular file"},
        {"fd:" + std::to_string(nullFd), "a device that is not a terminal"},
        {"/dev/zero", "a device that is not a terminal"},
        {"/dev/null", "a device that is not a terminal"},
        {file, "a regular file"},
        {dir, "a directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Target);
        EXPECT_EQ(SetUpDriverCapturingErrors("COM2=" + c.Target), "");
        if (*c.Kind == '\0') {
            EXPECT_EQ(Initialise(1), Signature);
            EXPECT_EQ(SerialLineRefusal(1), "");
        } else {
            EXPECT_NE(Initialise(1), Signature);
            EXPECT_EQ(SerialLineRefusal(1), "the caller's line COM2=" + c.Target +
                                                " in FOSSIL is " + c.Kind +
                                                ": name a socket, a terminal or a pipe");
        }
        EXPECT_EQ(SerialLineRefusal(0), ""); // no line named for COM1
        EXPECT_EQ(fcntl(fileFd, F_GETFD), 0) << "a refused descriptor stays the host's";
    }
    for (int fd : {socket.Door, pty.Door, pipeFds[0]})
        EXPECT_EQ(SerialNotALine(fd), "");
    EXPECT_EQ(SerialNotALine(fileFd), "a regular file");
    EXPECT_EQ(SerialNotALine(nullFd), "a device that is not a terminal");
    SerialUseLoopback();
    socket.Close();
    pty.Close();
    close(pipeFds[0]);
    close(pipeFds[1]);
    close(fileFd);
    close(nullFd);
    std::remove(file.c_str());
    rmdir(dir);
}

// ---- The caller's character set ------------------------------------------------------------

TEST_F(SerialTest, Utf8LineTranslatesBothWays) {
    for (const char* flags : {"+utf8", "+telnet+UTF8", "+utf8 + telnet"}) {
        SCOPED_TRACE(flags);
        Open(SocketLine(), flags);
        const bool telnet = std::string_view(flags).find("elnet") != std::string_view::npos;
        SerialFlush(1000);
        EXPECT_EQ(ReadPeer(line.Caller), telnet ? TelnetOffers : "");
        Send("\x0c\x1b[0;1;37;40m\xc9\xcd\x1e\r\n\xff");
        SerialFlush(1000);
        EXPECT_EQ(ReadPeer(line.Caller),
                  "\x1b[2J\x1b[H\x1b[0;1;37;40m\u2554\u2550\u25b2\r\n\u00a0");
        // Keys: UTF-8 into CP437; what CP437 lacks is the key for that, broken bytes give none.
        WritePeer(line.Caller, "\xc3\xa9\xe2\x82\xac\xc3y\xe2\x96\x88");
        EXPECT_EQ(ReceiveFromDriver(4), "\x82\xffy\xdb");
        EXPECT_FALSE(DataWaiting());
        EXPECT_EQ(SerialCharsetReport(), "Caller's character set: utf8, from the FOSSIL setting");
        SerialUseLoopback();
        line.Close();
    }
}

TEST_F(SerialTest, Cp437LineReportsNothingForTheLog) {
    Open(SocketLine());
    EXPECT_EQ(SerialCharsetReport(), "");
}

TEST_F(SerialTest, CommandLineCharsetWinsOverTheSetting) {
    EXPECT_FALSE(SerialCharsetOption("ebcdic"));
    ASSERT_TRUE(SerialCharsetOption("utf8"));
    Open(SocketLine(), "+auto"); // no question is asked: the command line said utf8
    Send("\xdb");
    SerialFlush(1000);
    EXPECT_EQ(ReadPeer(line.Caller), "\u2588");
    EXPECT_EQ(SerialCharsetReport(), "Caller's character set: utf8, from the command line");
    SerialUseLoopback(); // and it is forgotten with the driver's reset
    line.Close();
    Open(SocketLine(), "");
    Send("\xdb");
    SerialFlush(1000);
    EXPECT_EQ(ReadPeer(line.Caller), "\xdb");
    ASSERT_TRUE(SerialCharsetOption("CP437"));
    SerialUseLoopback();
    line.Close();
    ASSERT_TRUE(SerialCharsetOption("cp437"));
    Open(SocketLine(), "+utf8");
    Send("\xdb");
    SerialFlush(1000);
    EXPECT_EQ(ReadPeer(line.Caller), "\xdb");
}

// ---- The caller's escape sequences ---------------------------------------------------------

// Writes bytes from the caller and waits until the driver has read them all (one read of its).
void CallerWritesAndDriverReads(const Line& l, std::string_view bytes) {
    WritePeer(l.Caller, bytes);
    for (int i = 0; i < 2000; i++) {
        int unread = 0;
        ioctl(l.Door, FIONREAD, &unread);
        if (unread == 0) return;
        Status();
        poll(nullptr, 0, 1);
    }
    ADD_FAILURE() << "the driver did not read the line";
}

TEST_F(SerialTest, EscapeSequencesFromTheCallerNeverBecomeKeys) {
    // Bytes: after a UTF-8 é, split over two reads. Keys: what the door gets of them; then the
    // caller types k. Quiet: the line stays quiet after the bytes, so an unfinished sequence ends
    // by the wait.
    struct Case {
        const char* Name;
        std::string Bytes, Keys;
        bool Quiet = false;
    } cases[] = {
        {"up", "\x1b[A", ""},
        {"Home, vt220", "\x1b[1~", ""},
        {"PgUp", "\x1b[5~", ""},
        {"Del", "\x1b[3~", ""},
        {"F1, SS3", "\x1bOP", ""},
        {"F1, Linux console", "\x1b[[A", ""},
        {"Ctrl-Right", "\x1b[1;5C", ""},
        {"a CSI too long, to its final byte", "\x1b[" + std::string(40, '1') + ";2~", ""},
        {"ESC ESC and up", "\x1b\x1b[A", "\x1b"},
        {"Alt-x", "\x1bx", "\x1bx"},
        {"ESC then Enter", "\x1b\r", "\x1b\r"},
        {"a control byte ends a sequence", "\x1b[1;\r", "\r"},
        {"a lone ESC", "\x1b", "\x1b", true},
        {"ESC ESC", "\x1b\x1b", "\x1b\x1b", true},
        {"an unfinished CSI left alone", "\x1b[1;", "", true},
        {"an unfinished SS3 left alone", "\x1bO", "", true},
    };
    for (const char* setting : {"", "+telnet", "+utf8", "+telnet+utf8"}) {
        const bool utf8 = std::string_view(setting).ends_with("utf8");
        const bool telnet = std::string_view(setting).starts_with("+telnet");
        for (const Case& c : cases) {
            for (std::size_t split = 1; split <= c.Bytes.size(); split++) {
                SCOPED_TRACE(std::string(c.Name) + " on \"" + setting + "\", split at " +
                             std::to_string(split));
                Open(SocketLine(), setting);
                if (telnet) ReadPeer(line.Caller, 0); // the offers
                // The first read ends at the split; the keys before a sequence come at once, and
                // an ESC at the end of a read waits for what follows it.
                CallerWritesAndDriverReads(line, "\xc3\xa9" + c.Bytes.substr(0, split));
                EXPECT_EQ(ReceiveFromDriver(utf8 ? 1 : 2), utf8 ? "\x82" : "\xc3\xa9");
                if (split == 1) {
                    EXPECT_FALSE(DataWaiting());
                }
                // Telnet's commands are out before the sequences are looked for.
                const std::string rest =
                    (telnet ? "\xff\xf1" : "") + c.Bytes.substr(split) + (c.Quiet ? "" : "k");
                if (!rest.empty()) CallerWritesAndDriverReads(line, rest);
                if (c.Quiet) { // ended by the wait, a lone ESC as the key; k comes after it
                    std::this_thread::sleep_for(std::chrono::milliseconds(EscapeWaitMs + 20));
                    Status(); // the door's next look
                    EXPECT_EQ(ReceiveFromDriver(c.Keys.size()), c.Keys);
                    WritePeer(line.Caller, "k");
                    EXPECT_EQ(ReceiveFromDriver(1), "k");
                } else {
                    EXPECT_EQ(ReceiveFromDriver(c.Keys.size() + 1), c.Keys + "k");
                }
                EXPECT_FALSE(DataWaiting());
                Close();
            }
        }
    }
}

TEST_F(SerialTest, TheIdleWaitWakesForALoneEscAndNothingElseWaits) {
    for (const ReadWay& way : ReadWays()) {
        SCOPED_TRACE(way.Name);
        if (!Open(way, SocketLine())) return;
        EXPECT_EQ(SerialWakeMilliseconds(), ~0u);
        CallerWritesAndDriverReads(line, "\x1b");
        EXPECT_LE(SerialWakeMilliseconds(), EscapeWaitMs);
        EXPECT_FALSE(SerialHasBufferedInput());
        // The door's idle wait, told to sleep to its next clock event, wakes for the ESC.
        const auto before = std::chrono::steady_clock::now();
        WaitForEvent(5000);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(2500));
        ASSERT_TRUE(DataWaiting());
        EXPECT_EQ(Call(0x02) & 0xFF, 0x1b);
        EXPECT_EQ(SerialWakeMilliseconds(), ~0u);
        Close();
    }
}

// A caller's terminal for auto: keeps its cursor column, answers ESC [ 6 n as it is told, shows
// the cent sign in one column (UTF-8) or two (CP437).
enum class Answering { Utf8, Cp437, Never, Late, LateCp437, Junk, InPieces };
struct TestTerminal {
    Answering How = Answering::Utf8;
    int Fd = -1;
    bool Slept = false;
    std::string TypedWithAnswers; // sent along with the first answer
    std::string Seen;             // everything the door sent
    std::thread Thread;
    std::atomic<bool> Stop{false};

    void Answer(int column) {
        std::string a = "\x1b[7;" + std::to_string(column) + "R";
        switch (How) {
        case Answering::Never:
            return;
        case Answering::Late: // both answers, 800 ms late
        case Answering::LateCp437:
            if (!Slept) std::this_thread::sleep_for(std::chrono::milliseconds(800));
            Slept = true;
            break;
        case Answering::Junk:
            a = "\x1b[7;" + std::string(40, '9') + "R\x1b[?1;2c\x1b[;R";
            break;
        case Answering::InPieces:
            for (char c : a) {
                WritePeer(Fd, std::string(1, c));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            return;
        default:
            break;
        }
        if (!TypedWithAnswers.empty()) a += TypedWithAnswers;
        TypedWithAnswers.clear();
        WritePeer(Fd, a);
    }
    void Run() {
        int column = 1;
        std::size_t looked = 0;
        while (!Stop) {
            std::string got = ReadPeer(Fd, 10);
            Seen += got;
            for (; looked < Seen.size(); looked++) {
                unsigned char c = uint8_t(Seen[looked]);
                if (c == '\r')
                    column = 1;
                else if (c == ' ')
                    column++;
                else if (c == 0xC2)
                    column += How == Answering::Cp437 || How == Answering::LateCp437 ? 1 : 0;
                else if (c == 0xA2)
                    column++;
                else if (Seen.compare(looked, 4, "\x1b[6n") == 0) {
                    looked += 3;
                    Answer(column);
                }
            }
        }
    }
    void Start() {
        Thread = std::thread([this] { Run(); });
    }
    ~TestTerminal() {
        Stop = true;
        if (Thread.joinable()) Thread.join();
    }
};

TEST_F(SerialTest, AutoAsksTheTerminalAndTakesItsAnswersOut) {
    // Charset: what the answers in the wait decide. After: what the line speaks once the late
    // ones are in as well (a late answer that shows one column turns the line to utf8).
    struct Case {
        Answering How;
        const char* Setting; // the FOSSIL flag, or the flag and then the command line's choice
        unsigned WaitMs;
        LineCharset Charset, After;
        const char* Report;
        const char* ReportAfter;
    } cases[] = {
        {Answering::Utf8, "+auto", CharsetProbeMs, LineCharset::Utf8, LineCharset::Utf8,
         "auto: utf8, the terminal moved 1 column(s)", nullptr},
        {Answering::Cp437, "+auto", CharsetProbeMs, LineCharset::Cp437, LineCharset::Cp437,
         "auto: cp437, the terminal moved 2 column(s)", nullptr},
        {Answering::InPieces, "+auto", CharsetProbeMs, LineCharset::Utf8, LineCharset::Utf8,
         "auto: utf8, the terminal moved 1 column(s)", nullptr},
        {Answering::Never, "+auto", CharsetProbeMs, LineCharset::Cp437, LineCharset::Cp437,
         "auto: cp437, 0 of 2 answers", nullptr},
        {Answering::Late, "+auto", CharsetProbeMs, LineCharset::Cp437, LineCharset::Utf8,
         "auto: cp437, 0 of 2 answers from the terminal within 500 ms",
         "auto: utf8, the terminal moved 1 column(s) for the test character, late ("},
        {Answering::LateCp437, "+auto", CharsetProbeMs, LineCharset::Cp437, LineCharset::Cp437,
         "auto: cp437, 0 of 2 answers", nullptr},
        {Answering::Late, "+AUTO:1500", 1500, LineCharset::Utf8, LineCharset::Utf8,
         "auto: utf8, the terminal moved 1 column(s)", nullptr},
        {Answering::Never, "+auto:50", 50, LineCharset::Cp437, LineCharset::Cp437,
         "auto: cp437, 0 of 2 answers from the terminal within 50 ms", nullptr},
        {Answering::Never, "+auto:3000 auto:50", 50, LineCharset::Cp437, LineCharset::Cp437,
         "auto: cp437, 0 of 2 answers from the terminal within 50 ms", nullptr},
        {Answering::Junk, "+auto", CharsetProbeMs, LineCharset::Cp437, LineCharset::Cp437,
         "auto: cp437, 0 of 2 answers", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.How)) + c.Setting);
        line = SocketLine();
        TestTerminal t;
        t.How = c.How;
        t.Fd = line.Caller;
        t.TypedWithAnswers = "\xc3\xa9n"; // the caller typed ahead: é and n
        t.Start();
        const std::string_view setting = c.Setting;
        const std::size_t space = setting.find(' ');
        if (space != std::string_view::npos) {
            ASSERT_TRUE(SerialCharsetOption(setting.substr(space + 1)));
        }
        auto before = std::chrono::steady_clock::now();
        SerialDriverFromSetting("COM1=fd:" + std::to_string(line.Door) +
                                std::string(setting.substr(0, space)));
        ASSERT_EQ(Initialise(), Signature);
        auto took = std::chrono::steady_clock::now() - before;
        EXPECT_LT(took, std::chrono::milliseconds(c.WaitMs + 400));
        EXPECT_TRUE(
            SerialCharsetReport().starts_with(std::string("Caller's character set: ") + c.Report))
            << SerialCharsetReport();
        // Late answers still come out; then the caller's own key is the first.
        const bool late = c.How == Answering::Late || c.How == Answering::LateCp437;
        if (late && c.Charset == LineCharset::Cp437)
            std::this_thread::sleep_for(std::chrono::milliseconds(900));
        WritePeer(line.Caller, "k");
        const bool typed = c.How != Answering::Never && c.How != Answering::InPieces;
        std::string keys = ReceiveFromDriver(!typed ? 1 : c.After == LineCharset::Utf8 ? 3 : 4);
        if (!typed)
            EXPECT_EQ(keys, "k");
        else
            EXPECT_EQ(keys, c.After == LineCharset::Utf8 ? "\x82nk" : "\xc3\xa9nk");
        EXPECT_FALSE(DataWaiting());
        if (c.ReportAfter) {
            EXPECT_TRUE(SerialCharsetReport().starts_with(std::string("Caller's character set: ") +
                                                          c.ReportAfter))
                << SerialCharsetReport();
        }
        // The probe, then the erase of the test character; the door's bytes after it.
        Send("\xdb");
        SerialFlush(1000);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        t.Stop = true;
        t.Thread.join();
        EXPECT_EQ(t.Seen, std::string(CursorProbe) + "\r  \r" +
                              (c.After == LineCharset::Utf8 ? "\u2588" : "\xdb"));
        SerialUseLoopback();
        line.Close();
    }
}

TEST_F(SerialTest, UnknownFlagOrTwoCharsetsSayOneLineAndLeaveNoDriver) {
    for (const char* flags : {"+telnet+foo", "+utf8+auto", "+", "+cp850", "+utf8+utf8"}) {
        SCOPED_TRACE(flags);
        std::string said = SetUpDriverCapturingErrors(std::string("COM1=fd:0") + flags);
        EXPECT_TRUE(said.starts_with("FOSSIL: COM1: cannot understand the flag")) << said;
        EXPECT_TRUE(said.ends_with("; no driver installed\n")) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(Initialise(0x00FF), Signature);
    }
    for (const char* flags : {"+auto:0", "+telnet+Auto:10001", "+auto:", "+auto:1s"}) {
        SCOPED_TRACE(flags);
        std::string said = SetUpDriverCapturingErrors(std::string("COM1=fd:0") + flags);
        const std::string flag = std::string(flags).substr(std::string(flags).rfind('+'));
        EXPECT_EQ(said, "FOSSIL: COM1: the wait in \"" + flag +
                            "\" is not 1 to 10000 milliseconds; no driver installed\n");
        EXPECT_NE(Initialise(0x00FF), Signature);
    }
}

// ---- The telnet decoder ------------------------------------------------------------------

struct TelnetCase {
    const char* Name;
    std::string In, Data, Answers;
};

std::string Decode(TelnetState& t, std::string_view raw, std::string& answers) {
    std::string data(raw.size(), '\0');
    std::size_t n = TelnetDecode(t, raw, reinterpret_cast<uint8_t*>(data.data()), answers);
    data.resize(n);
    return data;
}

TEST(TelnetDecode, CommandsOutOfTheDataAtEverySplit) {
    using namespace std::string_literals;
    const TelnetCase cases[] = {
        {"IAC IAC is one 255",
         "a\xFF\xFF"
         "b",
         "a\xFF"
         "b",
         ""},
        {"CR LF is CR", "x\r\ny", "x\ry", ""},
        {"CR NUL is CR", "x\r\0y"s, "x\ry", ""},
        {"CR CR LF", "\r\r\n", "\r\r", ""},
        {"NUL alone is data", "\0a"s, "\0a"s, ""},
        {"DO unknown refused", "\xFF\xFD\x18", "", "\xFF\xFC\x18"},
        {"WILL unknown refused", "\xFF\xFB\x1F", "", "\xFF\xFE\x1F"},
        {"DONT unknown not answered", "\xFF\xFE\x18", "", ""},
        {"WONT unknown not answered", "\xFF\xFC\x18", "", ""},
        {"WILL SGA accepted once", "\xFF\xFB\x03\xFF\xFB\x03", "", "\xFF\xFD\x03"},
        {"DO ECHO unoffered accepted", "\xFF\xFD\x01\xFF\xFD\x01", "", "\xFF\xFB\x01"},
        {"DONT ECHO after DO ECHO", "\xFF\xFD\x01\xFF\xFE\x01\xFF\xFE\x01", "",
         "\xFF\xFB\x01\xFF\xFC\x01"},
        {"subnegotiation dropped",
         "a\xFF\xFA\x1F\0\x50\xFF\xFF\0\x18\xFF\xF0"
         "b"s,
         "ab", ""},
        {"subnegotiation without SE", "\xFF\xFA\x18\x01\xFF\xFD\x18z", "z", "\xFF\xFC\x18"},
        {"two-byte commands", "\xFF\xF1\xFF\xF9\xFF\xF6q", "q", ""},
        {"subnegotiation at its limit",
         "\xFF\xFA" + std::string(TelnetSubLimit - 1, 'x') + "\xFF\xF0k", "k", ""},
        {"subnegotiation that never ends", "\xFF\xFA" + std::string(TelnetSubLimit, 'x') + "keys",
         "keys", ""},
    };
    for (const TelnetCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (std::size_t split = 0; split <= c.In.size(); split++) {
            TelnetState t;
            std::string answers;
            std::string data = Decode(t, std::string_view(c.In).substr(0, split), answers);
            data += Decode(t, std::string_view(c.In).substr(split), answers);
            EXPECT_EQ(data, c.Data) << "split at " << split;
            EXPECT_EQ(answers, c.Answers) << "split at " << split;
        }
    }
}

TEST(TelnetDecode, AnswersToOurOffersAreNotAnswered) {
    TelnetState t;
    EXPECT_EQ(TelnetOffer(t), TelnetOffers);
    std::string answers;
    // DO ECHO, DO SGA: accepted silently. DONT after that turns it off with one WONT.
    EXPECT_EQ(Decode(t, "\xFF\xFD\x01\xFF\xFD\x03\xFF\xFD\x01", answers), "");
    EXPECT_EQ(answers, "");
    EXPECT_EQ(Decode(t, "\xFF\xFE\x03\xFF\xFE\x03", answers), "");
    EXPECT_EQ(answers, "\xFF\xFC\x03");
    // A refused offer is not answered either.
    TelnetState refused;
    TelnetOffer(refused);
    answers.clear();
    Decode(refused, "\xFF\xFE\x01\xFF\xFC\x03", answers);
    EXPECT_EQ(answers, "");
}

// BINARY, offered (WILL) and asked for (DO) at the start, against what clients answer: each
// answer is taken without a reply, a change of mind afterwards gets exactly one, and a request
// repeated for the state BINARY is already in gets none.
TEST(TelnetDecode, BinaryBothWaysAtEverySplit) {
    using namespace std::string_literals;
    const TelnetCase cases[] = {
        {"accepted", "\xFF\xFD\0\xFF\xFB\0\x9D"s, "\x9D", ""},
        {"accepted, repeated", "\xFF\xFB\0\xFF\xFD\0\xFF\xFD\0\xFF\xFB\0"s, "", ""},
        {"refused", "\xFF\xFE\0\xFF\xFC\0\xFF\xFE\0\xFF\xFC\0\x9D"s, "\x9D", ""},
        {"refused, then asked for by the client", "\xFF\xFE\0\xFF\xFC\0\xFF\xFD\0\xFF\xFB\0"s, "",
         "\xFF\xFB\0\xFF\xFD\0"s},
        {"accepted, then turned off", "\xFF\xFD\0\xFF\xFB\0\xFF\xFE\0\xFF\xFC\0\xFF\xFE\0"s, "",
         "\xFF\xFC\0\xFF\xFE\0"s},
        {"one way only", "\xFF\xFD\0\xFF\xFC\0\xFF\xFF"s, "\xFF", ""},
    };
    for (const TelnetCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (std::size_t split = 0; split <= c.In.size(); split++) {
            TelnetState t;
            TelnetOffer(t);
            std::string answers;
            std::string data = Decode(t, std::string_view(c.In).substr(0, split), answers);
            data += Decode(t, std::string_view(c.In).substr(split), answers);
            EXPECT_EQ(data, c.Data) << "split at " << split;
            EXPECT_EQ(answers, c.Answers) << "split at " << split;
        }
    }
}

} // namespace
