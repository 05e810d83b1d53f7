// The clock and the status bar, on the manual clock, the in-memory screen, the scripted
// keyboard and the loopback line.
#include "door/callerinfo.h"
#include "door/exitchain.h"
#include "door/exitcodes.h"
#include "door/input.h"
#include "door/output.h"
#include "door/status.h"
#include "door/status_internal.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "unit/support/door_fixture.h"
#include "unit/support/screen_text.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Checks how ticks, writes and key waits use up the caller's time, when they end the call, and
// what the status bar shows on rows 24 and 25. Time is the manual clock's: tests advance it, and
// the door's own waits move it on, so a call ends at an exact second that Now can read. At plants
// one action that the clock hook runs in the middle of a blocking DoorGetKey. The status-bar tests
// fill CallerInfo first, then build the page texts, and only then draw.
std::string Now() {
    DosTime t = GetTime();
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", unsigned(t.Hour % 100),
                  unsigned(t.Minute % 100), unsigned(t.Second % 100));
    return text;
}

// Fills up to the screen's 80 columns, so a comparison also proves that nothing stands to the
// right of the expected text.
std::string Padded(std::string s) {
    s.resize(80, ' ');
    return s;
}

// A hook that acts once when the manual clock first reaches a given moment of the day.
struct TimedAction {
    int AtSecondOfDay = -1;
    void (*Action)() = nullptr;
};
TimedAction Pending;
// What the caller had been sent up to the planted moment, kept apart from what follows it.
std::string SentBeforeAction;

// Compares with >= because a wait may step over the exact second. The action is taken out of
// Pending before it runs, so it acts once even if it moves the clock itself.
void RunPendingAction() {
    DosTime t = GetTime();
    int now = t.Hour * 3600 + t.Minute * 60 + t.Second;
    if (Pending.Action && now >= Pending.AtSecondOfDay) {
        auto action = Pending.Action;
        Pending.Action = nullptr;
        action();
    }
}

// Replaces an action still pending. The moment is a second of the day, 12:04:30 being 43470, so it
// has to lie later on the same day as the clock.
void At(int hour, int minute, int second, void (*action)()) {
    Pending = {hour * 3600 + minute * 60 + second, action};
    SetManualClockHook(RunPendingAction);
}

class ClockTest : public DoorFixture {
  protected:
    void SetUp() override {
        DoorFixture::SetUp();
        // Pending and SentBeforeAction are globals that ResetDoorWorld does not know, so a
        // leftover from the previous test is dropped here.
        Pending = {};
        SentBeforeAction.clear();
        // Enough minutes that the time limit cannot end a call before the inactivity rule does;
        // tests of the limit set a smaller number.
        CallerInfo.MinutesLeft = 100;
    }
};

// --- minute steps -------------------------------------------------------------------------

TEST_F(ClockTest, FirstTickCountsAMinuteExceptAtMidnight) {
    struct Case {
        int hour, minute, second;
        int minutesAfter;
    } cases[] = {
        {12, 0, 30, 44}, // the remembered minute starts at 0, so any other time steps
        {0, 0, 10, 45},  // at 00:00 the remembered 0 matches
        {0, 1, 0, 44},
    };
    for (const Case& c : cases) {
        // Brings the remembered minute back to 0. 12:00 counts as a change although its minute is
        // 0 too, so the hour is part of what is remembered.
        ResetDoorWorld();
        UseManualClock(2026, 12, 22, c.hour, c.minute, c.second);
        CallerInfo.MinutesLeft = 45;
        DoorTick();
        EXPECT_EQ(CallerInfo.MinutesLeft, c.minutesAfter) << c.hour << ":" << c.minute;
        DoorTick();
        EXPECT_EQ(CallerInfo.MinutesLeft, c.minutesAfter) << "a second tick in the same minute";
    }
}

TEST_F(ClockTest, EveryMinuteChangeStepsOnceAlsoAcrossMidnight) {
    UseManualClock(2026, 12, 22, 23, 58, 50);
    DoorTick(); // 99
    ManualClockAdvance(5000);
    DoorTick(); // 23:58:55, same minute
    EXPECT_EQ(CallerInfo.MinutesLeft, 99);
    ManualClockAdvance(10000);
    DoorTick(); // 23:59:05
    EXPECT_EQ(CallerInfo.MinutesLeft, 98);
    ManualClockAdvance(55000);
    DoorTick(); // 00:00:00
    EXPECT_EQ(CallerInfo.MinutesLeft, 97);
    EXPECT_EQ(Status.LastMinute, 0);
    // A long gap between two ticks still counts as one change.
    ManualClockAdvance(5 * 60000);
    // The clock went from 00:00 to 00:05, yet only one minute is taken: a tick compares the minute
    // with the remembered one and does not count those between.
    DoorTick();
    EXPECT_EQ(CallerInfo.MinutesLeft, 96);
}

// The write ticks before it puts anything out: the first tick steps from 1 to 0 and halts, so the
// text never reaches the screen.
TEST_F(ClockTest, CallerWithOneMinuteLeftEndsAtTheFirstWrite) {
    CallerInfo.MinutesLeft = 1;
    int code = HaltCodeOf([] { DoorWrite({0, 15, 0}, "Hello there"); });
    EXPECT_EQ(code, ExitTimeLimit);
    EXPECT_EQ(CallerInfo.MinutesLeft, 0);
    EXPECT_EQ(Row(1).find("Hello"), std::string::npos);
}

TEST_F(ClockTest, TimeRunsOutInLocalModeToo) {
    CallerInfo.MinutesLeft = 3;
    DoorTick(); // 12:00:30, 2 left
    ManualClockAdvance(30000);
    DoorTick(); // 12:01:00, 1 left
    EXPECT_EQ(CallerInfo.MinutesLeft, 1);
    ManualClockAdvance(60000);
    EXPECT_EQ(HaltCodeOf(DoorTick), ExitTimeLimit);
}

// --- carrier ------------------------------------------------------------------------------

TEST_F(ClockTest, LostCarrierEndsARemoteCallOnly) {
    LoopbackSetCarrier(false);
    EXPECT_EQ(HaltCodeOf(DoorTick), -1) << "a local call has no carrier to lose";

    UseRemoteCaller(1);
    // A tick with the carrier up must pass, so the halt below can come only from losing it.
    DoorTick();
    LoopbackSetCarrier(false);
    EXPECT_EQ(HaltCodeOf(DoorTick), ExitCarrierLost);
    // The loss turns the call into a local one, and in a local call nothing more goes to the line.
    EXPECT_TRUE(CallerInfo.LocalMode);
}

TEST_F(ClockTest, AHangupEndsALocalCallAsALostCarrier) {
    // The sysop's terminal hung up: nobody is left at the keyboard of a local call.
    InstallSignalHandlers();
    DoorTick();
    EXPECT_EQ(HaltCodeOf(DoorTick), -1);
    // raise returns only after the handler has run, so the very next tick finds the hangup.
    raise(SIGHUP);
    EXPECT_EQ(HaltCodeOf(DoorTick), ExitCarrierLost);
}

// --- inactivity ---------------------------------------------------------------------------

TEST_F(ClockTest, IdleRemoteCallerHearsABellThenIsEndedAtTheFifthMinuteChange) {
    UseRemoteCaller(0);
    // Taking the sent bytes also empties them, so the check after the halt sees only the last
    // three bells.
    At(12, 4, 30, [] { SentBeforeAction = LoopbackTakeSent(); });
    int code = HaltCodeOf([] { DoorGetKey(); });
    EXPECT_EQ(code, ExitInactivity);
    EXPECT_EQ(SentBeforeAction, "\a") << "one warning after the fourth minute change";
    EXPECT_EQ(LoopbackTakeSent(), "\a\a\a");
    EXPECT_EQ(Now(), "12:05:01") << "ended at 12:05 after a one-second pause";
    EXPECT_EQ(LocalScreen.Bells, 0) << "the bells are for the caller only";
}

// The first tick at 12:00:30 takes the 8 minutes to 7, and the changes from 12:01 to 12:07 take
// the rest. That is later than 12:05, where an idle remote caller would have been ended.
TEST_F(ClockTest, IdleLocalCallerIsEndedOnlyByTheTimeLimit) {
    CallerInfo.MinutesLeft = 8;
    int code = HaltCodeOf([] { DoorGetKey(); });
    EXPECT_EQ(code, ExitTimeLimit);
    EXPECT_EQ(Now(), "12:07:00");
    EXPECT_EQ(LoopbackTakeSent(), "");
}

TEST_F(ClockTest, InactivityAllowanceStartsAfreshAfterASysopKey) {
    UseRemoteCaller(0);
    // F2 reaches the door during the wait, changes the page and is not returned as a key. The five
    // changes are then counted anew from 12:04 to 12:08, and the pause adds the second.
    At(12, 3, 30, [] { KeyboardScriptExtended(uint8_t(ScanF1 + 1)); });
    EXPECT_EQ(HaltCodeOf([] { DoorGetKey(); }), ExitInactivity);
    EXPECT_EQ(Now(), "12:08:01");
    EXPECT_EQ(Status.StatusPage, 2);
}

TEST_F(ClockTest, InactivityAllowanceStartsAfreshAtEveryKeyWait) {
    UseRemoteCaller(0);
    At(12, 3, 30, [] { LoopbackReceive("a"); });
    EXPECT_EQ(DoorGetKey(), 'a');
    EXPECT_EQ(LoopbackTakeSent(), "") << "no warning yet";
    // A new wait begins at 12:03:30 with the full allowance, so it ends at 12:08 and not at 12:05.
    EXPECT_EQ(HaltCodeOf([] { DoorGetKey(); }), ExitInactivity);
    EXPECT_EQ(Now(), "12:08:01");
}

TEST_F(ClockTest, TimeSpentWritingIsNotIdleTime) {
    UseRemoteCaller(0);
    for (int i = 0; i < 4; ++i) {
        DoorWrite({0, 7, 0}, "x");
        ManualClockAdvance(60000);
    }
    DoorWrite({0, 7, 0}, "x"); // 12:04:30: four minute changes seen while writing
    EXPECT_EQ(Keys.InactivityLeft, 5);
    EXPECT_EQ(LoopbackTakeSent(), "xxxxx");
    // The wait starts at 12:04:30 with all five changes left, 12:05 to 12:09, although four had
    // passed during the writes.
    EXPECT_EQ(HaltCodeOf([] { DoorGetKey(); }), ExitInactivity);
    EXPECT_EQ(Now(), "12:09:01");
}

// --- the status bar -----------------------------------------------------------------------

class StatusBarTest : public DoorFixture {
  protected:
    void SetUp() override {
        DoorFixture::SetUp();
        CallerInfo.UserName = "JOHN SMITH";
        CallerInfo.UserLocation = "springfield, il";
        CallerInfo.BaudText = "2400 BAUD";
        CallerInfo.SecurityLevel = 100;
        CallerInfo.MinutesLeft = 45;
        CallerInfo.GraphicsMode = 1;
        CallerInfo.LogNode = "01";
        CallerInfo.BbsName = "the pit";
        CallerInfo.SysopName = "jane DOE";
        CallerInfo.StartDate = "12-22-26";
        CallerInfo.StartTime = "11:58:07";
        CallerInfo.DoorName = "Sko-ri-v Wall";
        // Puts the caller's fields into the page texts, so it has to come after them, and again
        // when one of them changes. Minutes and clock stay in the texts as macros that are filled
        // in at each drawing.
        BuildStatusPages();
        Status.StatusLineOn = true;
    }
    // Checks all 160 cells, blank ones included. ASSERT_EQ leaves only this helper, so the calling
    // test goes on after a failure.
    static void ExpectBarAttribute() {
        for (int row = 24; row <= 25; ++row)
            for (int column = 1; column <= 80; ++column)
                ASSERT_EQ(ScreenAttrAt(LocalScreen, {row, column}), 0x70) << column << "," << row;
    }
};

TEST_F(StatusBarTest, PageOneShowsTheCaller) {
    DrawStatusLine();
    EXPECT_EQ(Row(24), Padded(" John Smith of Springfield, Il at 2400 Bps  " +
                              std::string(25, ' ') + "[Line 01]"));
    EXPECT_EQ(Row(25), Padded(" Security: 100    Time : 45 Min       [ANSI]              "
                              "       Sko-ri-v Wall"));
    ExpectBarAttribute();
}

TEST_F(StatusBarTest, PageOneForAPlainCallerAndALongNameAndLocation) {
    CallerInfo.UserName = "BARTHOLOMEW ALEXANDER WORTHINGTON"; // 33
    CallerInfo.UserLocation = "north little rock, ar";         // 21
    CallerInfo.GraphicsMode = 0;
    CallerInfo.BaudText = "LOCAL";
    CallerInfo.DoorName = "A Door Name Of Twenty Six"; // only its first 20 count
    BuildStatusPages();
    DrawStatusLine();
    // The text starts in column 2 and is cut at 78 characters after expansion: 62 up to the speed,
    // 10 for the speed with its padding and 6 for "[Line ", so "01]" is lost.
    EXPECT_EQ(Row(24), Padded(" Bartholomew Alexander Worthington of North Little Rock, Ar at "
                              "Local Bps [Line"));
    // Read from the stored text, where the mark is still whole; the cut comes only with the
    // drawing.
    EXPECT_EQ(Status.Row24Text[1].str().substr(62), "~B[Line 01]")
        << "no blanks between the speed and the line mark";
    EXPECT_EQ(Row(25), Padded(" Security: 100    Time : 45 Min  " + std::string(5 + 6 + 14, ' ') +
                              "A Door Name Of Twent"));
}

TEST_F(StatusBarTest, PageTwoAndThePagesWithoutText) {
    KeyboardScriptExtended(uint8_t(ScanF1 + 1));
    // A function key does not end DoorGetKey, so an ordinary key is scripted behind it to make the
    // wait return.
    KeyboardScript("k");
    EXPECT_EQ(DoorGetKey(), 'k');
    EXPECT_EQ(Row(24), Padded(" BBS Name:   The Pit"));
    EXPECT_EQ(Row(25), Padded(" Sysop Name: Jane Doe"));

    KeyboardScriptExtended(uint8_t(ScanF1 + 4)); // F5
    KeyboardScript("k");
    EXPECT_EQ(DoorGetKey(), 'k');
    EXPECT_EQ(Status.StatusPage, 5);
    EXPECT_EQ(Row(24), std::string(80, ' '));
    EXPECT_EQ(Row(25), std::string(80, ' '));
    // A page without text still paints its two rows in the bar's colours.
    ExpectBarAttribute();
}

TEST_F(StatusBarTest, PageThreeAfterAltDInARemoteCall) {
    UseRemoteCaller(1);
    // The first tick takes one minute, so the bar shows 6.
    CallerInfo.MinutesLeft = 7;
    KeyboardScriptExtended(uint8_t(ScanF1 + 2)); // F3
    // Alt-D switches the snoop off, but the bar goes on being drawn and tells so on its second
    // row.
    KeyboardScriptExtended(ScanAltD);
    KeyboardScript("k");
    EXPECT_EQ(DoorGetKey(), 'k');
    EXPECT_FALSE(Status.SnoopOn);
    EXPECT_EQ(Row(24),
              Padded(" Program started on: 12-22-26 at 11:58   Current Time : 12:00   6 Min   "
                     " Left"));
    EXPECT_EQ(Row(25), Padded(" Flags:  A:[        ]  B:[        ]  C:[        ]  D:[        ]"
                              "   [Snoop OFF]"));
}

TEST_F(StatusBarTest, F10ClearsTheRowsAndStopsRedrawsUntilAnotherPage) {
    DrawStatusLine();
    LocalScreen.ClearAttr = 0x1E; // the program's clearing colour in force
    // The rows are given back to the program in its clearing colour, not in the bar's 0x70.
    SelectStatusPage(10);
    EXPECT_FALSE(Status.StatusLineOn);
    for (int row = 24; row <= 25; ++row) {
        EXPECT_EQ(Row(row), std::string(80, ' '));
        EXPECT_EQ(ScreenAttrAt(LocalScreen, {row, 40}), 0x1E);
    }
    ManualClockAdvance(65000); // a new slot and a new minute
    DoorTick();
    EXPECT_EQ(Row(24), std::string(80, ' '));
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {24, 1}), 0x1E);

    SelectStatusPage(1);
    EXPECT_TRUE(Status.StatusLineOn);
    EXPECT_NE(Row(24).find("[Line 01]"), std::string::npos);
}

TEST_F(StatusBarTest, RedrawnEveryFiveSecondsNotOnEveryTick) {
    DoorTick(); // 12:00:30: first slot and first minute
    EXPECT_NE(Row(25).find("44 Min"), std::string::npos);
    // Changed behind the door's back and within the same minute, so the new number can appear only
    // through a redraw. The slots begin at multiples of five seconds: 12:00:34 belongs to the one
    // begun at :30, and 12:00:35 opens the next.
    CallerInfo.MinutesLeft = 30;
    ManualClockAdvance(4000);
    DoorTick(); // 12:00:34, same slot
    EXPECT_NE(Row(25).find("44 Min"), std::string::npos);
    ManualClockAdvance(1000);
    DoorTick(); // 12:00:35
    EXPECT_NE(Row(25).find("30 Min"), std::string::npos);
}

TEST_F(StatusBarTest, LeavesTheCursorWhereTheTextGoesOn) {
    LocalStreamWrite("\x1b[5;10H");
    DrawStatusLine();
    EXPECT_EQ(LocalScreen.CursorColumn, 10);
    EXPECT_EQ(LocalScreen.CursorRow, 5);

    // A full row written up to column 80: the next character still starts the next row.
    LocalStreamWrite("\x1b[7;1H" + std::string(80, '='));
    // The drawing has to keep the pending wrap as well as the position; with the position alone,
    // the X would overwrite column 80 of row 7.
    DrawStatusLine();
    LocalStreamWrite("X");
    EXPECT_EQ(Row(8)[0], 'X');

    // A cursor that reached row 24 is brought back to row 23 before the bar is drawn, and stays
    // there: put back on row 24, the next text would land on the bar.
    LocalStreamWrite("\x1b[24;1HBottom");
    DrawStatusLine();
    EXPECT_EQ(LocalScreen.CursorRow, 23);
    // Only the row is changed: "Bottom" fills columns 1 to 6, and the cursor stays in column 7.
    EXPECT_EQ(LocalScreen.CursorColumn, 7);
    EXPECT_NE(Row(24).find("[Line 01]"), std::string::npos);
}

// A macro is "~" and one of the capitals B, R, S, C or A. Any other "~" becomes "?" and the
// character after it is looked at afresh, so "~~R" gives "?" and then the minutes. The result is
// cut to 78 characters: after 74 dots only "45 M" of the 8-character value fits.
TEST(StatusMacros, Expansion) {
    StatusMacroValues v{"2400 Bps  ", "45 Min  ", "100  ", "12:34", "[ANSI]"};
    struct Case {
        std::string text, expanded;
    } cases[] = {
        {"~R|~S|~C|~A|~B", "45 Min  |100  |12:34|[ANSI]|2400 Bps  "},
        {"~x and ~", "?x and ?"},
        {"~~R", "?45 Min  "},
        {"~r", "?r"},
        {"plain", "plain"},
        {std::string(74, '.') + "~R", std::string(74, '.') + "45 M"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExpandStatusMacros(c.text, v), c.expanded) << c.text;

    // A value that holds "~" is not expanded again.
    v.Speed = "~B~R";
    EXPECT_EQ(ExpandStatusMacros("at ~B.", v), "at ?B?R.");
}

} // namespace
