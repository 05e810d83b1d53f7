// SendRun held to the bytes one at a time (tests/unit/support/one_at_a_time.h): the same start,
// once through each, must give the same line, the same stop, the same keys left and the same
// sysop's screen, whatever happens at whichever byte of the run.
#include "door/callerinfo.h"
#include "door/exitcodes.h"
#include "door/input.h"
#include "door/sendrun.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "unit/support/door_fixture.h"
#include "unit/support/one_at_a_time.h"
#include "unit/support/same_screen.h"

#include <string>
#include <vector>

namespace {

// An echo that draws only when told to be current (as the plain lines' does): what it was
// handed waits until BeforeLook, so a look the run did not announce finds the screen behind.
struct LazyEcho final : RunEcho {
    void Show(std::string_view bytes) override { Pending += bytes; }
    void BeforeLook() override {
        LocalStreamWrite(Pending);
        Shown += Pending;
        Pending.clear();
        Looks.push_back(Shown.size());
    }
    std::string Pending, Shown;
    std::vector<std::size_t> Looks; // what was shown at each look
};

LazyEcho* Echo = nullptr;
std::size_t ShownWhenRoomCame = 0;

// The line gets room again after a while in the wait; what the screen showed then is kept.
void RoomLater() {
    ShownWhenRoomCame = Echo->Shown.size();
    LoopbackSetRoom(true);
    SetManualClockHook(nullptr);
}
void BreakInTheWait() {
    KeyboardRaiseCtrlBreak();
    SetManualClockHook(nullptr);
}

// What one run left behind.
struct Outcome {
    int Halt = -1;
    RunSent Run;
    std::string Line;    // what the caller got
    std::string Shown;   // what the echo was handed, in order
    TextScreen Screen{}; // the sysop's screen
    uint8_t PendingKey = 0;
    bool OutputStopped = false;
    bool CallerKeyLeft = false;
    int StatusCalls = 0;        // the driver's status service, asked in a local call only
    std::size_t RoomCameAt = 0; // what was shown when the line had room again
    bool CurrentAtStop = false; // the stopping check found the screen current
};

struct Case {
    const char* Name;
    bool Remote;
    bool StopKeys;
    bool Sweep; // the event comes with byte n of the run, for every n; else once, at the start
    CarrierLoss Loss;
    void (*Arrange)(std::size_t n);
};

// Letters and digits across more than two of the keyboard's looks (one every 64 checks).
const std::string Text = [] {
    std::string t;
    for (int i = 0; i < 150; ++i)
        t += char(i % 36 < 26 ? 'a' + i % 36 : '0' + i % 36 - 26);
    return t;
}();

Outcome RunOnce(const Case& c, StopKeyCheck check, std::size_t n, bool oneAtATime) {
    ResetDoorWorld();
    if (c.Remote) UseRemoteCaller(0);
    if (c.StopKeys) SetStopKeys(true, MakeCharSet("S"));
    LazyEcho echo;
    Echo = &echo;
    ShownWhenRoomCame = 0;
    c.Arrange(n);
    const int statusBefore = LoopbackCallCount(0x03);
    Outcome o;
    o.Halt = HaltCodeOf([&] {
        o.Run = oneAtATime ? SendOneAtATime(Text, check, echo, c.Loss)
                           : SendRun(Text, check, echo, c.Loss);
    });
    SetManualClockHook(nullptr);
    o.CurrentAtStop = !echo.Looks.empty() && echo.Looks.back() == o.Run.Bytes;
    echo.BeforeLook();
    o.Line = LoopbackTakeSent();
    o.Shown = echo.Shown;
    o.Screen = LocalScreen;
    o.PendingKey = Keys.PendingKey;
    o.OutputStopped = Keys.OutputStopped;
    o.CallerKeyLeft = ComCharWaiting();
    if (!c.Remote) o.StatusCalls = LoopbackCallCount(0x03) - statusBefore;
    o.RoomCameAt = ShownWhenRoomCame;
    Echo = nullptr;
    return o;
}

class SendRunTest : public DoorFixture {};

TEST_F(SendRunTest, ARunIsTheBytesOneAtATimeWhateverComesAtWhicheverByte) {
    // clang-format off
    const Case cases[] = {
        {"the caller's stop key", true, true, true, CarrierLoss::GoesOn,
         [](std::size_t n) { LoopbackReceiveAfterSent(n, "s"); }},
        {"the caller's other key, dropped", true, true, true, CarrierLoss::GoesOn,
         [](std::size_t n) { LoopbackReceiveAfterSent(n, "x"); }},
        {"the caller's stop key waiting before the run", true, true, false, CarrierLoss::GoesOn,
         [](std::size_t) { LoopbackReceive("s"); }},
        {"the sysop's stop key", true, true, false, CarrierLoss::GoesOn,
         [](std::size_t) { KeyboardScript("s"); }},
        {"the sysop's stop key in a local call", false, true, false, CarrierLoss::GoesOn,
         [](std::size_t) { KeyboardScript("s"); }},
        {"the sysop's other key in a local call", false, true, false, CarrierLoss::GoesOn,
         [](std::size_t) { KeyboardScript("x"); }},
        {"a local call, nothing typed", false, true, false, CarrierLoss::GoesOn,
         [](std::size_t) {}},
        {"Ctrl-Break", true, true, false, CarrierLoss::GoesOn,
         [](std::size_t) { KeyboardScriptCtrlBreak(); }},
        {"no stop keys, a key comes", true, false, true, CarrierLoss::GoesOn,
         [](std::size_t n) { LoopbackReceiveAfterSent(n, "s"); }},
        {"the carrier lost, the run ends there", true, true, true, CarrierLoss::EndsRun,
         [](std::size_t n) { LoopbackLoseCarrierAfterSent(n); }},
        {"the carrier lost, the run goes on", true, true, true, CarrierLoss::GoesOn,
         [](std::size_t n) { LoopbackLoseCarrierAfterSent(n); }},
        {"the carrier lost without stop keys", true, false, true, CarrierLoss::EndsRun,
         [](std::size_t n) { LoopbackLoseCarrierAfterSent(n); }},
        {"the line full, room again later", true, true, true, CarrierLoss::GoesOn,
         [](std::size_t n) { LoopbackSetRoomFor(n); SetManualClockHook(RoomLater); }},
        {"the line full, the caller's key with the next byte", true, true, true,
         CarrierLoss::GoesOn, [](std::size_t n) {
             LoopbackSetRoomFor(n);
             SetManualClockHook(RoomLater);
             LoopbackReceiveAfterSent(n + 1, "s");
         }},
        {"the line full for good: the time-out", true, true, true, CarrierLoss::GoesOn,
         [](std::size_t n) { LoopbackSetRoomFor(n); }},
        {"the line full, Ctrl-Break in the wait", true, false, true, CarrierLoss::GoesOn,
         [](std::size_t n) { LoopbackSetRoomFor(n); SetManualClockHook(BreakInTheWait); }},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        for (StopKeyCheck check : {StopKeyCheck::Writers, StopKeyCheck::Display}) {
            SCOPED_TRACE(check == StopKeyCheck::Writers ? "the writers" : "the display");
            for (std::size_t n = 1; n <= (c.Sweep ? Text.size() : 1); ++n) {
                SCOPED_TRACE("at byte " + std::to_string(n));
                const Outcome want = RunOnce(c, check, n, true), got = RunOnce(c, check, n, false);
                ASSERT_EQ(got.Halt, want.Halt);
                ASSERT_EQ(got.Line, want.Line);
                ASSERT_EQ(got.Run.Bytes, want.Run.Bytes);
                ASSERT_EQ(got.Run.Stopped, want.Run.Stopped);
                ASSERT_EQ(got.Run.CarrierLost, want.Run.CarrierLost);
                ASSERT_EQ(got.Shown, want.Shown);
                if (want.Halt == -1) {
                    ASSERT_EQ(want.Shown, Text.substr(0, want.Run.Bytes));
                }
                ASSERT_EQ(got.PendingKey, want.PendingKey);
                ASSERT_EQ(got.OutputStopped, want.OutputStopped);
                ASSERT_EQ(got.CallerKeyLeft, want.CallerKeyLeft);
                ASSERT_EQ(got.StatusCalls, want.StatusCalls);
                ASSERT_EQ(got.RoomCameAt, want.RoomCameAt) << "the screen behind in the wait";
                if (got.Run.Stopped) {
                    ASSERT_TRUE(got.CurrentAtStop) << "the stopping check found the screen behind";
                }
                ExpectSameScreen(got.Screen, want.Screen);
                if (HasFailure()) return;
            }
        }
    }
}

} // namespace
