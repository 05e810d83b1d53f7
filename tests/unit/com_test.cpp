// The door's serial link on the loopback driver (and once on the real driver, for a port that
// is not configured).
#include "door/callerinfo.h"
#include "door/com.h"
#include "door/exitchain.h"
#include "door/exitcodes.h"
#include "door/output.h"
#include "door/showfile.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/serial.h"
#include "platform/serial_internal.h"
#include "unit/support/door_fixture.h"
#include "unit/support/temp_dir.h"

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>

namespace {

class ComTest : public DoorFixture {
  protected:
    void SetUp() override {
        DoorFixture::SetUp();
        UseRemoteCaller(1);
        CallerInfo.ComPort = 2;
    }
};

struct ActivateCase {
    const char* Name;
    bool Installed, AnswersAlternative;
    bool Present;
    uint8_t Service;
    int AlternativeCalls, StandardCalls;
};

TEST_F(ComTest, ActivateProbesThenActivatesTheCallersPort) {
    const ActivateCase cases[] = {
        {"answers 1Ch", true, true, true, 0x1C, 2, 0},
        {"answers only 04h", true, false, true, 0x04, 1, 2},
        {"no driver", false, false, false, 0x04, 1, 2},
    };
    for (const ActivateCase& c : cases) {
        SCOPED_TRACE(c.Name);
        SerialUseLoopback();
        LoopbackSetInstalled(c.Installed, c.AnswersAlternative);
        Fossil = FossilState{};
        EXPECT_EQ(FossilActivate(), c.Present);
        EXPECT_EQ(Fossil.FossilPresent, c.Present);
        EXPECT_EQ(Fossil.InitService, c.Service);
        EXPECT_EQ(LoopbackCallCount(0x1C), c.AlternativeCalls);
        EXPECT_EQ(LoopbackCallCount(0x04), c.StandardCalls);
        // The last initialise call activates the caller's port with BX = 0.
        FossilRegisters last = LoopbackLastCall(c.Service);
        EXPECT_EQ(last.DX, 2);
        EXPECT_EQ(last.BX, 0);
        // The first call was the probe for all ports.
        if (c.Service == 0x04) {
            EXPECT_EQ(LoopbackLastCall(0x1C).DX, 0x00FF);
        }
    }
}

TEST_F(ComTest, LocalModeNeedsNoDriverAndSendsNothing) {
    CallerInfo.LocalMode = true;
    LoopbackSetInstalled(false);
    EXPECT_TRUE(FossilActivate());
    EXPECT_TRUE(Fossil.FossilPresent);
    ComSendByte('x');
    EXPECT_TRUE(ComTxReady());
    EXPECT_EQ(LoopbackTakeSent(), "");
    for (uint8_t service : {0x1C, 0x04, 0x01, 0x03})
        EXPECT_EQ(LoopbackCallCount(service), 0);
}

TEST_F(ComTest, ACallerThatStopsReadingGetsTheTransmitTimeoutInALongDisplay) {
    // With OUTBUFF the driver's own bounded wait decides (without it, the door's minute does),
    // whether the text comes from the writers (DoorWrite) or from a display (ShowFile).
    const std::string text(4000, 'w');
    TempWorkDir work;
    ASSERT_TRUE(work.Make("com-test", false));
    const std::string dir = work.Dir.string();
    const std::string file = dir + "/BIG.TXT";
    {
        std::string lines;
        for (int i = 0; i < 20000; i++)
            lines += "a line of a long display that a caller never reads\r\n";
        std::ofstream(file, std::ios::binary) << lines;
    }
    for (bool blocks : {false, true}) {
        SCOPED_TRACE(blocks ? "ShowFile" : "DoorWrite");
        Fossil = FossilState{}; // each case a call of its own: no time-out seen before it
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        int small = 4096;
        setsockopt(sv[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        setsockopt(sv[1], SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        SerialDriverFromSetting("COM1=fd:" + std::to_string(sv[0]));
        SerialSetTransmitTimeout(300);
        CallerInfo.ComPort = 0;
        CallerInfo.OutputBuffered = true;
        ASSERT_TRUE(FossilActivate());
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(HaltCodeOf([&] {
                      if (blocks) ShowFile(0, 0, 0, "BIG.TXT", dir);
                      for (int i = 0; i < 1000; i++) // far more than the buffers hold
                          DoorWrite({0, 7, 0}, text);
                  }),
                  ExitCtsTimeout);
        if (blocks) TextClose(FileDisplay.Text); // the halt left it open
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_GE(waited, std::chrono::milliseconds(290));
        EXPECT_LT(waited, std::chrono::seconds(30));
        SerialUseLoopback();
        close(sv[0]);
        close(sv[1]);
    }
}

TEST_F(ComTest, ActivationOfAPortTheDriverDoesNotServeFails) {
    // The real driver with COM1 on a socket, the caller on COM3: the probes answer, the port
    // does not.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    SerialDriverFromSetting("COM1=fd:" + std::to_string(sv[0]));
    EXPECT_FALSE(FossilActivate());
    EXPECT_EQ(Fossil.InitService, 0x1C);
    CallerInfo.ComPort = 0;
    EXPECT_TRUE(FossilActivate());
    SerialUseLoopback();
    close(sv[0]);
    close(sv[1]);
}

TEST_F(ComTest, SendHandsEachByteToTheCallersPort) {
    for (uint8_t b : {uint8_t('A'), uint8_t(0), uint8_t(0xFF)})
        ComSendByte(b);
    EXPECT_EQ(LoopbackTakeSent(), std::string("A\0\xFF", 3));
    EXPECT_EQ(LoopbackLastCall(0x01).DX, 2);
    EXPECT_EQ(LoopbackCallCount(0x03), 3); // room asked before every byte
}

// The manual clock hook makes room after the door has waited a while.
uint64_t RoomAtMs;
int TransmitsBeforeRoom;
void MakeRoomLater() {
    if (ClockMilliseconds() >= RoomAtMs && TransmitsBeforeRoom < 0) {
        TransmitsBeforeRoom = LoopbackCallCount(0x01);
        LoopbackSetRoom(true);
    }
}

TEST_F(ComTest, SendWaitsForRoomBeforeHandingTheByteOver) {
    LoopbackSetRoom(false);
    RoomAtMs = ClockMilliseconds() + 3000;
    TransmitsBeforeRoom = -1;
    SetManualClockHook(MakeRoomLater);
    EXPECT_EQ(HaltCodeOf([] { ComSendByte('Z'); }), -1);
    EXPECT_EQ(TransmitsBeforeRoom, 0);
    EXPECT_GE(ClockMilliseconds(), RoomAtMs);
    EXPECT_EQ(LoopbackTakeSent(), "Z");
}

// The line takes its last byte at TakesAtMs (a byte the door sends then), or never (0).
uint64_t TakesAtMs;
bool Took;
void TakeOneByteLater() {
    if (TakesAtMs != 0 && !Took && ClockMilliseconds() >= TakesAtMs) {
        Took = true;
        LoopbackSetRoomFor(1);
    }
}

// The call ends one time-out after the line last took a byte, however long the door had been
// waiting by then: not a minute per wait, nor a minute more after a byte got through.
TEST_F(ComTest, TheCallEndsOneTimeOutAfterTheLineLastTookAByte) {
    struct Case {
        const char* Name;
        uint64_t SendsFromMs;  // the door's first byte that finds no room
        uint64_t TakesAfterMs; // the line's one byte more (0: none)
        uint64_t EndsAfterMs;
        const char* Sent;
    };
    const Case cases[] = {
        {"takes nothing", 0, 0, 60000, ""},
        {"takes a byte at 50 s", 0, 50000, 110000, "x"},
        {"took its last byte 50 s before the door sends", 50000, 0, 60000, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ResetDoorWorld();
        UseRemoteCaller(1);
        const uint64_t start = ClockMilliseconds();
        LoopbackSetRoom(false);
        ClockPause(unsigned(c.SendsFromMs));
        TakesAtMs = c.TakesAfterMs == 0 ? 0 : start + c.TakesAfterMs;
        Took = false;
        SetManualClockHook(TakeOneByteLater);
        EXPECT_EQ(HaltCodeOf([] {
                      for (;;)
                          ComSendByte('x');
                  }),
                  ExitCtsTimeout);
        const uint64_t ended = ClockMilliseconds() - start;
        EXPECT_GE(ended, c.EndsAfterMs);
        EXPECT_LT(ended, c.EndsAfterMs + 1000);
        EXPECT_EQ(LoopbackTakeSent(), c.Sent);
        EXPECT_TRUE(Fossil.TransmitTimedOut);
    }
}

TEST_F(ComTest, CtrlBreakEndsTheWaitForRoom) {
    LoopbackSetRoom(false);
    KeyboardScriptCtrlBreak();
    uint64_t start = ClockMilliseconds();
    EXPECT_EQ(HaltCodeOf([] { ComSendByte('Z'); }), ExitCtrlBreak);
    EXPECT_LT(ClockMilliseconds() - start, 60000u);
    EXPECT_EQ(LoopbackCallCount(0x01), 0);
}

TEST_F(ComTest, BufferedOutputSkipsTheRoomWait) {
    CallerInfo.OutputBuffered = true;
    LoopbackSetRoom(false);
    ComSendByte('Q');
    EXPECT_EQ(LoopbackTakeSent(), "Q");
    EXPECT_EQ(LoopbackCallCount(0x03), 0);
}

TEST_F(ComTest, TransmitTimeoutEndsTheCall) {
    for (bool buffered : {false, true}) {
        CallerInfo.OutputBuffered = buffered;
        Fossil.TransmitTimedOut = false; // a call of its own
        LoopbackSetTimeout(true);
        EXPECT_EQ(HaltCodeOf([] { ComSendByte('\r'); }), ExitCtsTimeout);
    }
}

// The exit chain that follows a time-out (its entry, the closing screen) waits a short grace in
// all for the line: a caller who reads again gets it, and none of it ends the call a second time.
uint64_t ReadsAgainAtMs;
void ReadAgainLater() {
    if (ReadsAgainAtMs != 0 && ClockMilliseconds() >= ReadsAgainAtMs) {
        ReadsAgainAtMs = 0;
        LoopbackSetRoom(true);
    }
}

TEST_F(ComTest, AfterATimeOutTheRestWaitsOnlyAShortGrace) {
    struct Case {
        const char* Name;
        uint64_t ReadsAgainAfterMs; // 0: never
        const char* Sent;
        uint64_t WaitedMs;
    };
    const Case cases[] = {
        {"reads again within the grace", 1000, "Returning to Demo Bbs", 1000},
        {"never reads again", 0, "", TransmitGraceMs},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ResetDoorWorld();
        UseRemoteCaller(1);
        LoopbackSetRoom(false);
        ClockPause(TransmitTimeoutMs); // the line has taken nothing for the time-out
        EXPECT_EQ(HaltCodeOf([] { ComSendByte('Z'); }), ExitCtsTimeout);
        const uint64_t start = ClockMilliseconds();
        ReadsAgainAtMs = c.ReadsAgainAfterMs == 0 ? 0 : start + c.ReadsAgainAfterMs;
        SetManualClockHook(ReadAgainLater);
        EXPECT_EQ(HaltCodeOf([] {
                      for (char ch : std::string("Returning to Demo Bbs"))
                          ComSendByte(uint8_t(ch));
                  }),
                  -1);
        const uint64_t waited = ClockMilliseconds() - start;
        EXPECT_GE(waited, c.WaitedMs);
        EXPECT_LT(waited, c.WaitedMs + 100);
        EXPECT_EQ(LoopbackTakeSent(), c.Sent);
    }
}

// An end signal during a long wait for room: the door ends within moments, not a minute.
TEST_F(ComTest, AnEndSignalShortensTheWaitForRoom) {
    LoopbackSetRoom(false);
    PendingSignal = SIGTERM;
    uint64_t start = ClockMilliseconds();
    EXPECT_EQ(HaltCodeOf([] { ComSendByte('Z'); }), -1);
    EXPECT_LT(ClockMilliseconds() - start, 3000u);
    EXPECT_TRUE(Fossil.TransmitTimedOut);
    PendingSignal = 0;
}

TEST_F(ComTest, ReceiveStatusAndCarrier) {
    EXPECT_FALSE(ComCharWaiting());
    LoopbackReceive(std::string("a\0", 2));
    ASSERT_TRUE(ComCharWaiting());
    EXPECT_EQ(ComReadChar(), 'a');
    ASSERT_TRUE(ComCharWaiting());
    EXPECT_EQ(ComReadChar(), 0);
    EXPECT_FALSE(ComCharWaiting());
    EXPECT_EQ(LoopbackLastCall(0x02).DX, 2);

    EXPECT_TRUE(CarrierPresent());
    LoopbackSetCarrier(false);
    EXPECT_FALSE(CarrierPresent());

    EXPECT_TRUE(ComTxReady());
    LoopbackSetRoom(false);
    EXPECT_FALSE(ComTxReady());
    EXPECT_EQ(LoopbackLastCall(0x03).DX, 2);
}

TEST_F(ComTest, FlowControlAsksForCtsRts) {
    ComSetFlowControl();
    ASSERT_EQ(LoopbackCallCount(0x0F), 1);
    FossilRegisters r = LoopbackLastCall(0x0F);
    EXPECT_EQ(r.AX, 0x0F02);
    EXPECT_EQ(r.DX, 2);
}

} // namespace
