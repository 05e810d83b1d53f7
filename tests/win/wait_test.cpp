// The idle wait on Windows: WaitForMultipleObjects on the numbers of the waitable table, and the
// caller's socket line behind SerialWaitFd: a wait with nothing coming times out and is not left
// ready (which would make the door's idle loop spin), data and a hang-up wake it.
#include "platform/serial.h"
#include "platform/serial_internal.h"
#include "platform/wait_internal.h"
#include "platform/win/waitable.h"
#include "tests/win/support/line_support.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

// What the idle wait does: the line's number, then the sleep on it.
int IdleWait(unsigned ms) {
    const int fds[] = {-1, SerialWaitFd()};
    return WaitForDescriptors(fds, ms);
}

struct LineWaitTest : ::testing::Test {
    SocketPair Pair;
    void SetUp() override {
        ASSERT_NE(Pair.Door, INVALID_SOCKET);
        SerialDriverFromSetting("COM1=socket:" + std::to_string(Pair.Door));
        ASSERT_EQ(Call(0x1C00), FossilSignature);
        ASSERT_GE(SerialWaitFd(), 0);
    }
    void TearDown() override { SerialUseLoopback(); }
};

TEST(WaitForDescriptorsTest, WakesForTheReadyHandleOnlyAndSkipsNumbersWithoutOne) {
    HANDLE quiet = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const int fds[] = {WaitableFromHandle(quiet), -1, 57, WaitableFromHandle(ready)};
    EXPECT_EQ(WaitForDescriptors(fds, 30), 0);
    SetEvent(ready);
    EXPECT_EQ(WaitForDescriptors(fds, 5000), 1);
    ResetEvent(ready);
    EXPECT_EQ(WaitForDescriptors(fds, 0), 0);
    const int none[] = {-1};
    EXPECT_EQ(WaitForDescriptors(none, 10), 0); // nothing to wait on: the time passes
    WaitableForget(quiet);
    WaitableForget(ready);
    CloseHandle(quiet);
    CloseHandle(ready);
}

TEST_F(LineWaitTest, NothingComingTimesOutAndDataWakesOnceAndIsRead) {
    EXPECT_EQ(IdleWait(100), 0);
    EXPECT_EQ(IdleWait(0), 0) << "the line's event was left set: the idle loop would spin";

    ASSERT_EQ(send(Pair.Caller, "xy", 2, 0), 2);
    EXPECT_EQ(IdleWait(5000), 1);
    EXPECT_NE(Call(0x0300) & FossilStatusData, 0);
    EXPECT_EQ(Call(0x0200), 'x');
    EXPECT_EQ(Call(0x0200), 'y');
    EXPECT_EQ(Call(0x0300) & FossilStatusData, 0);
    EXPECT_EQ(IdleWait(0), 0) << "read dry, the wait sleeps again";

    // Bytes the door has not read yet keep the wait ready, however often it is asked.
    ASSERT_EQ(send(Pair.Caller, "z", 1, 0), 1);
    EXPECT_EQ(IdleWait(5000), 1);
    EXPECT_EQ(IdleWait(0), 1);
    EXPECT_EQ(Call(0x0200), 'z');
}

TEST_F(LineWaitTest, APeerThatClosesWakesTheWaitAndTheCarrierDrops) {
    EXPECT_NE(Call(0x0300) & FossilStatusCarrier, 0);
    EXPECT_EQ(IdleWait(0), 0);
    closesocket(Pair.Caller);
    Pair.Caller = INVALID_SOCKET;
    EXPECT_EQ(IdleWait(5000), 1);
    EXPECT_EQ(Call(0x0300) & FossilStatusCarrier, 0);
    EXPECT_EQ(SerialWaitFd(), -1) << "a line without carrier is not slept on";
}

TEST(LineGoneTest, ACallerGoneBeforeTheDoorStartsIsALostCarrierAtTheFirstLook) {
    SocketPair pair;
    closesocket(pair.Caller);
    pair.Caller = INVALID_SOCKET;
    Sleep(50);
    SerialDriverFromSetting("COM1=socket:" + std::to_string(pair.Door));
    ASSERT_EQ(Call(0x1C00), FossilSignature) << "the socket is still a line";
    EXPECT_EQ(Call(0x0300) & FossilStatusCarrier, 0);
    SerialUseLoopback();
}

TEST_F(LineWaitTest, OutputThatWaitsWakesTheWaitOnceTheCallerReads) {
    // The caller reads nothing: the door's block transmits fill the socket and then its buffer.
    std::string block(4096, 'b');
    const auto* bytes = reinterpret_cast<const uint8_t*>(block.data());
    int stalled = 0;
    for (int i = 0; i < 100000 && stalled < 8; i++) {
        if (Call(0x1900, uint16_t(block.size()), bytes) == 0)
            stalled++;
        else
            stalled = 0;
    }
    ASSERT_EQ(stalled, 8) << "the line never filled";
    EXPECT_EQ(IdleWait(0), 0) << "nothing can go out: no wake";

    // The caller starts reading while the door sleeps: room comes back, and the wait wakes for
    // the output (it does not sleep out its time).
    std::thread caller([this] {
        Sleep(100);
        std::string got(1 << 16, '\0');
        u_long nonBlocking = 1;
        ioctlsocket(Pair.Caller, FIONBIO, &nonBlocking);
        for (int i = 0; i < 50; i++) {
            while (recv(Pair.Caller, got.data(), int(got.size()), 0) > 0) {
            }
            Sleep(10);
        }
    });
    EXPECT_EQ(IdleWait(10000), 1);
    caller.join();
}

} // namespace
