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
    // whether the text goes byte by byte (DoorWrite) or in blocks (ShowFile).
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
                          DoorWrite(0, 7, 0, text);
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

TEST_F(ComTest, RoomThatNeverComesEndsAsTransmitTimeout) {
    LoopbackSetRoom(false);
    uint64_t start = ClockMilliseconds();
    EXPECT_EQ(HaltCodeOf([] { ComSendByte('Z'); }), ExitCtsTimeout);
    EXPECT_GE(ClockMilliseconds() - start, 60000u);
    EXPECT_EQ(LoopbackCallCount(0x01), 0);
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

// The exit chain that follows a time-out (its entry, the closing screen) sends on: no byte waits
// for room again, and none ends the call a second time.
TEST_F(ComTest, AfterATimeOutTheRestIsNotWaitedFor) {
    LoopbackSetRoom(false);
    EXPECT_EQ(HaltCodeOf([] { ComSendByte('Z'); }), ExitCtsTimeout);
    uint64_t start = ClockMilliseconds();
    EXPECT_EQ(HaltCodeOf([] {
                  for (char c : std::string("Returning to Demo Bbs"))
                      ComSendByte(uint8_t(c));
              }),
              -1);
    EXPECT_EQ(ClockMilliseconds() - start, 0u);
    LoopbackSetTimeout(true);
    EXPECT_EQ(HaltCodeOf([] { ComSendByte('Z'); }), -1);
    // A caller who reads again gets what follows.
    LoopbackSetTimeout(false);
    LoopbackSetRoom(true);
    ComSendByte('!');
    EXPECT_EQ(LoopbackTakeSent(), "!");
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
