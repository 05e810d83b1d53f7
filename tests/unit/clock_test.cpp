// The clock seam: the manual clock's calendar arithmetic, its hook, and the idle wait on it.
#include "platform/clock.h"
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "platform/wait.h"
#include "platform/wait_internal.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace {

// Date and time in one value, so that a carry from the hundredths up to the year is checked by a
// single comparison.
struct Moment {
    int Year, Month, Day, Hour, Minute, Second, Hundredths;
};

// Date and time come from two separate reads. They belong together here because the manual clock
// is not stepped between them.
Moment Now() {
    const DosDate d = GetDate();
    const DosTime t = GetTime();
    return {d.Year, d.Month, d.Day, t.Hour, t.Minute, t.Second, t.Hundredths};
}

// The weekday is not part of a Moment, so the calendar test compares it separately.
bool operator==(const Moment& a, const Moment& b) {
    return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day && a.Hour == b.Hour &&
           a.Minute == b.Minute && a.Second == b.Second && a.Hundredths == b.Hundredths;
}

// Lets a failed EXPECT_EQ print a readable time. Fields are not padded: five hundredths past noon
// ends in 12:0:0.5.
std::ostream& operator<<(std::ostream& os, const Moment& m) {
    return os << m.Year << "-" << m.Month << "-" << m.Day << " " << m.Hour << ":" << m.Minute << ":"
              << m.Second << "." << m.Hundredths;
}

// The hook, the script keyboard, the pending signal and the clock are shared by the whole test
// program, so each test starts with the first three reset and leaves a fixed time behind. SetUp
// does not set the clock; a test does that itself.
class ManualClockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetManualClockHook(nullptr);
        KeyboardUseScript();
        PendingSignal = 0;
    }
    void TearDown() override {
        SetManualClockHook(nullptr);
        UseManualClock(2026, 12, 22, 12, 0, 0);
    }
};

// Step is in milliseconds while a Moment ends in hundredths, so 999 after second 30 reads as
// 30.99, with the last 9 ms not visible.
struct StepCase {
    Moment From;
    unsigned Step;
    Moment To;
    int DayOfWeekAfter; // 0 Sunday
};

// The last case steps 40 days at once: 3,456,000,000 ms fits a 32-bit unsigned but not a signed
// int. January has 31 days, so day 1 + 40 becomes 10 February.
TEST_F(ManualClockTest, StepsCarryThroughTheCalendar) {
    const StepCase cases[] = {
        {{2026, 12, 22, 12, 0, 30, 0}, 999, {2026, 12, 22, 12, 0, 30, 99}, 2},
        {{2026, 12, 22, 12, 0, 59, 50}, 500, {2026, 12, 22, 12, 1, 0, 0}, 2},
        {{2026, 12, 22, 12, 59, 59, 0}, 1000, {2026, 12, 22, 13, 0, 0, 0}, 2},
        {{2026, 12, 22, 23, 59, 59, 99}, 10, {2026, 12, 23, 0, 0, 0, 0}, 3},
        {{2026, 4, 30, 23, 59, 59, 0}, 1000, {2026, 5, 1, 0, 0, 0, 0}, 5},
        {{2026, 12, 31, 23, 59, 59, 0}, 1000, {2027, 1, 1, 0, 0, 0, 0}, 5},
        {{2024, 2, 28, 23, 59, 59, 0}, 1000, {2024, 2, 29, 0, 0, 0, 0}, 4}, // leap year
        {{2023, 2, 28, 23, 59, 59, 0}, 1000, {2023, 3, 1, 0, 0, 0, 0}, 3},  // common year
        {{2100, 2, 28, 23, 59, 59, 0}, 1000, {2100, 3, 1, 0, 0, 0, 0}, 1},  // century: no leap
        {{2000, 2, 28, 23, 59, 59, 0}, 1000, {2000, 2, 29, 0, 0, 0, 0}, 2}, // 400th: leap
        {{1999, 12, 31, 23, 59, 59, 0}, 1000, {2000, 1, 1, 0, 0, 0, 0}, 6},
        {{1980, 1, 1, 0, 0, 0, 0}, 0, {1980, 1, 1, 0, 0, 0, 0}, 2},
        {{2026, 1, 1, 0, 0, 0, 0}, 40u * 86'400'000u, {2026, 2, 10, 0, 0, 0, 0}, 2},
    };
    for (const StepCase& c : cases) {
        const Moment& f = c.From;
        UseManualClock(f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second, f.Hundredths);
        ManualClockAdvance(c.Step);
        EXPECT_EQ(Now(), c.To) << "from " << f << " by " << c.Step;
        EXPECT_EQ(GetDate().DayOfWeek, c.DayOfWeekAfter) << "from " << f << " by " << c.Step;
    }
}

// Month 13 is January of the next year. Day 0 of March is the last day of February, and hour 24
// then carries it on to 1 March.
TEST_F(ManualClockTest, ValuesOutOfRangeCarryOver) {
    UseManualClock(2026, 13, 1, 0, 0, 0);
    EXPECT_EQ(Now(), (Moment{2027, 1, 1, 0, 0, 0, 0}));
    UseManualClock(2026, 3, 0, 24, 0, 0);
    EXPECT_EQ(Now(), (Moment{2026, 3, 1, 0, 0, 0, 0}));
}

// At namespace scope so that hooks without captures can count in it. A test sets it to zero before
// installing its hook.
int HookCalls = 0;
TEST_F(ManualClockTest, DelayStepsAtOnceAndRunsTheHookPerStep) {
    UseManualClock(2026, 12, 22, 12, 0, 0);
    HookCalls = 0;
    SetManualClockHook([] {
        ++HookCalls;
        Delay(1000); // a hook that pauses does not run itself again
    });
    const uint64_t before = ClockMilliseconds();
    Delay(5000);
    ManualClockAdvance(10);
    // Two outer steps, Delay and ManualClockAdvance, give two calls. The pause inside the hook
    // still moves the clock: 5000 + 1000 + 10 + 1000 = 7010 ms.
    EXPECT_EQ(HookCalls, 2);
    EXPECT_EQ(ClockMilliseconds() - before, 7010u);
    EXPECT_EQ(Now(), (Moment{2026, 12, 22, 12, 0, 7, 1}));
}

// The first call leaves the hook by an exception. If the clock still took the hook as running
// after that, the second Delay would skip it and the count would stay at 1.
TEST_F(ManualClockTest, AHookThatHaltsLeavesTheHookUsable) {
    UseManualClock(2026, 12, 22, 12, 0, 0);
    HookCalls = 0;
    SetManualClockHook([] {
        if (++HookCalls == 1) throw HaltUnwind{255};
    });
    EXPECT_THROW(Delay(10), HaltUnwind);
    Delay(10);
    EXPECT_EQ(HookCalls, 2);
}

// Exactly on a boundary the answer is a full 5000, not 0, so a caller that waits for it always
// moves on. From second 59 the boundary is the next minute, 1000 ms away.
TEST_F(ManualClockTest, NextSlotIsTheNextFiveSecondBoundary) {
    struct {
        int Second, Hundredths;
        unsigned Expected;
    } cases[] = {{0, 0, 5000}, {4, 99, 10}, {7, 50, 2500}, {59, 0, 1000}};
    for (const auto& c : cases) {
        UseManualClock(2026, 12, 22, 12, 0, c.Second, c.Hundredths);
        EXPECT_EQ(MillisecondsToNextSlot(), c.Expected) << c.Second << "." << c.Hundredths;
        const DosTime before = GetTime();
        ManualClockAdvance(MillisecondsToNextSlot());
        const DosTime after = GetTime();
        // Numbers the five-second slots within the hour: 12:00:59 is slot 11 and 12:01:00 is slot
        // 12.
        EXPECT_NE((before.Minute * 60 + before.Second) / 5, (after.Minute * 60 + after.Second) / 5);
    }
}

// The three waits share one start time. Only the first may add its 3000 ms, so the difference
// stays at 3000 through the other two.
TEST_F(ManualClockTest, WaitForEventStepsTheClockOnlyWhenNothingWaits) {
    UseManualClock(2026, 12, 22, 12, 0, 0);
    const uint64_t start = ClockMilliseconds();
    WaitForEvent(3000);
    EXPECT_EQ(ClockMilliseconds() - start, 3000u);

    KeyboardScript("x");
    WaitForEvent(3000);
    EXPECT_EQ(ClockMilliseconds() - start, 3000u) << "a buffered key ends the wait at once";
    KeyboardUseScript();

    PendingSignal = 1;
    WaitForEvent(3000);
    PendingSignal = 0;
    EXPECT_EQ(ClockMilliseconds() - start, 3000u) << "a caught signal ends the wait at once";
}

// The system clock: the date and time agree with the host's local time.
TEST(SystemClockTest, AgreesWithTheHostAndReallySleeps) {
    // Switches the clock for the whole program, so the manual clock is put back at the end for the
    // tests that follow.
    UseSystemClock();
    const time_t before = time(nullptr);
    const DosDate d = GetDate();
    const DosTime t = GetTime();
    tm local{};
    localtime_r(&before, &local);
    // tm_year counts from 1900, and tm_wday has Sunday as 0, as DayOfWeek does.
    EXPECT_EQ(d.Year, local.tm_year + 1900);
    EXPECT_EQ(d.DayOfWeek, local.tm_wday);
    EXPECT_LE(t.Hundredths, 99);
    // A minute of slack for a test that straddles a minute change.
    EXPECT_LE(std::abs((t.Hour * 60 + t.Minute) - (local.tm_hour * 60 + local.tm_min)), 1);

    const uint64_t start = ClockMilliseconds();
    Delay(30);
    // Only a lower bound, since a busy host may sleep longer than asked.
    EXPECT_GE(ClockMilliseconds() - start, 30u);
    UseManualClock(2026, 12, 22, 12, 0, 0);
}

// The descriptor wait: it wakes when a watched pipe becomes readable or hangs up.
TEST(WaitForDescriptorsTest, WakesOnReadableOrHungUpDescriptors) {
    int p[2];
    ASSERT_EQ(pipe2(p, O_CLOEXEC), 0);
    // The -1 stands for no descriptor and must not count as ready.
    const int fds[] = {-1, p[0]};
    EXPECT_EQ(WaitForDescriptors(fds, 0), 0) << "nothing to read yet";

    std::thread writer([&] {
        usleep(20'000);
        ASSERT_EQ(write(p[1], "k", 1), 1);
    });
    // The byte arrives after about 20 ms, so the long timeout is only a limit for a wait that
    // fails to wake.
    EXPECT_EQ(WaitForDescriptors(fds, 60'000), 1);
    writer.join();
    char c;
    // Empties the pipe; with the byte left in it the next wait would report it readable again.
    ASSERT_EQ(read(p[0], &c, 1), 1);
    EXPECT_EQ(WaitForDescriptors(fds, 0), 0);

    // Closes the only write end, which makes the empty pipe report a hang-up.
    close(p[1]);
    EXPECT_EQ(WaitForDescriptors(fds, 60'000), 1) << "the far end hung up";
    close(p[0]);
}

// With nothing to watch, the call must last the whole timeout instead of returning at once. The
// system clock is used so that real time is measured.
TEST(WaitForDescriptorsTest, WithoutDescriptorsSleepsTheTimeout) {
    UseSystemClock();
    const int none[] = {-1, -1};
    const uint64_t start = ClockMilliseconds();
    EXPECT_EQ(WaitForDescriptors(none, 25), 0);
    EXPECT_GE(ClockMilliseconds() - start, 25u);
    UseManualClock(2026, 12, 22, 12, 0, 0);
}

} // namespace
