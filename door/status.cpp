// The clock, the caller's time and inactivity limits, the carrier watch, and the sysop's status
// bar on local rows 24 and 25.
//
//   DoorTick            one poll: five-second slot, minute change, carrier
//   MinuteTick          a minute of the caller's time gone; the inactivity count in key waits
//   DrawStatusLine      the current page, macros expanded, straight into video memory
//   SelectStatusPage    F1-F10: pick a page, or with 10 turn the bar off
//   BuildStatusPages    pages 1 and 2 from CallerInfo, once the drop file is read
#include "door/status.h"

#include "door/callerinfo.h"
#include "door/com.h"
#include "door/exitcodes.h"
#include "door/input.h"
#include "door/log.h"
#include "door/output.h"
#include "door/status_internal.h"
#include "door/text.h"
#include "door/windows.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/halt.h"
#include "platform/screen.h"
#include "platform/wait.h"

StatusState Status;

namespace {

constexpr uint8_t Bel = 7;
constexpr Colours BarColours{LightGrey, Black, 0};
constexpr uint8_t BarAttribute = 0x70; // black on light grey, BarColours' attribute
constexpr std::size_t PageTextWidth = 78;
constexpr int OffPage = 10;

std::string PadRight(std::string s, std::size_t width) {
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}

std::string Cut(std::string s, std::size_t width) {
    if (s.size() > width) s.resize(width);
    return s;
}

// A value inserted for a macro is not looked at again as page text: a "~" inside it (the speed
// comes from the drop file) shows as "?", as it would after the next pass, but can never start
// an expansion that inserts itself again and again.
std::string Inert(std::string s) {
    for (char& c : s)
        if (c == '~') c = '?';
    return s;
}

// The local cursor as the writers left it, including a pending wrap after column 80, so that
// drawing the bar between two writes does not change where the next character lands.
struct CursorMark {
    ScreenPosition At;
    bool WrapPending;
};

CursorMark MarkCursor() {
    return {{LocalScreen.CursorRow, LocalScreen.CursorColumn}, LocalScreen.WrapPending};
}

void ReturnCursor(const CursorMark& mark) {
    ScreenMoveCursor(LocalScreen, mark.At);
    LocalScreen.WrapPending = mark.WrapPending;
}

void RebuildPageThree() {
    Status.Row24Text[3] = "Program started on: " + CallerInfo.StartDate + " at " +
                          CallerInfo.StartTime.str().substr(0, 5) +
                          "   Current Time : ~C   ~R Left";
    Status.Row25Text[3] = std::string("Flags:  A:[        ]  B:[        ]  C:[        ]  "
                                      "D:[        ]   [Snoop ") +
                          (Status.SnoopOn ? "ON" : "OFF") + "]";
}

} // namespace

StatusMacroValues CurrentStatusMacroValues() {
    StatusMacroValues v;
    std::string baud = CallerInfo.BaudText;
    v.Speed = PadRight(ProperCase(baud.substr(0, baud.find(' '))) + " Bps", 10);
    v.TimeLeft = Cut(PadRight(IntToText(CallerInfo.MinutesLeft) + " Min", 8), 8);
    v.Security = Cut(PadRight(IntToText(CallerInfo.SecurityLevel), 5), 5);
    v.AnsiMark = CallerInfo.GraphicsMode == 1 ? "[ANSI]" : "      ";
    v.CurrentTime = TimeText().substr(0, 5);
    return v;
}

// Each pass takes the first "~" and tests the character after it against R, S, C, A and B in
// turn (after an insertion the test looks into the inserted value, which never holds these
// letters at its second place); a "~" still standing after the tests becomes "?".
std::string ExpandStatusMacros(std::string_view text, const StatusMacroValues& values) {
    const std::string speed = Inert(values.Speed), timeLeft = Inert(values.TimeLeft),
                      security = Inert(values.Security), now = Inert(values.CurrentTime),
                      ansi = Inert(values.AnsiMark);
    std::string s = Cut(std::string(text), PageTextWidth);
    for (std::size_t p = s.find('~'); p != std::string::npos; p = s.find('~')) {
        auto replaceIf = [&](char letter, const std::string& value) {
            if (p + 1 < s.size() && s[p + 1] == letter) {
                s.replace(p, 2, value);
                s = Cut(s, PageTextWidth);
            }
        };
        replaceIf('R', timeLeft);
        replaceIf('S', security);
        replaceIf('C', now);
        replaceIf('A', ansi);
        replaceIf('B', speed);
        if (p < s.size() && s[p] == '~') s[p] = '?';
    }
    return s;
}

void DoorTick() {
    DosTime t = GetTime();
    Status.Hour = t.Hour;
    Status.Minute = t.Minute;
    Status.Second = t.Second;
    Status.Hundredths = t.Hundredths;

    uint16_t slot = uint16_t((t.Minute * 60 + t.Second) / 5);
    if (slot != Status.LastSlot) {
        Status.LastSlot = slot;
        if (Status.StatusLineOn) DrawStatusLine();
    }
    uint16_t minute = uint16_t(t.Hour * 60 + t.Minute);
    if (minute != Status.LastMinute) {
        Status.LastMinute = minute;
        MinuteTick();
    }
    // A hangup of the sysop's terminal ends a local call the same way: nobody is left to type.
    if ((!CallerInfo.LocalMode && !CarrierPresent()) || HangupSignalled()) {
        CallerInfo.LocalMode = true;
        Halt(ExitCarrierLost);
    }
    // The local stream is written out in pieces; a piece the host refused is the run time's
    // disk write error, noticed here as soon as the door next looks at the clock.
    if (ConsoleWriteFailed()) RunError(IoDiskWriteError);
}

void MinuteTick() {
    CallerInfo.MinutesLeft = int16_t(CallerInfo.MinutesLeft - 1);
    if (Status.StatusLineOn) DrawStatusLine();
    if (CallerInfo.MinutesLeft < 1) Halt(ExitTimeLimit);

    // Idle time counts only for a remote caller, and only while the door waits for a key.
    if (CallerInfo.LocalMode || !Keys.WaitingForKey) return;
    Keys.InactivityLeft = uint8_t(Keys.InactivityLeft - 1);
    if (Keys.InactivityLeft == 1) ComSendByte(Bel);
    if (Keys.InactivityLeft == 0) {
        for (int i = 0; i < 3; ++i)
            ComSendByte(Bel);
        Delay(1000);
        Halt(ExitInactivity);
    }
}

void DrawStatusLine() {
    // Scroll the text out of the bar's rows first and remember the cursor after that: put back
    // on row 24 or 25, the next text would land on the bar. One KeepStatusLine always leaves
    // the cursor on row 23.
    if (LocalScreen.CursorRow > LastTextRow) KeepStatusLine();
    CursorMark mark = MarkCursor();

    DrawBox({24, 1}, {25, 80}, BarColours, 0);
    StatusMacroValues values = CurrentStatusMacroValues();
    RebuildPageThree();
    uint8_t page = Status.StatusPage <= OffPage ? Status.StatusPage : OffPage;
    FastWrite({24, 2}, BarAttribute, ExpandStatusMacros(Status.Row24Text[page].str(), values));
    FastWrite({25, 2}, BarAttribute, ExpandStatusMacros(Status.Row25Text[page].str(), values));

    ReturnCursor(mark);
}

void SelectStatusPage(uint8_t page) {
    Status.StatusLineOn = true;
    Status.StatusPage = page;
    if (page == OffPage) {
        Status.StatusLineOn = false;
        CursorMark mark = MarkCursor();
        for (int row = 24; row <= 25; ++row) {
            ScreenMoveCursor(LocalScreen, {row, 1});
            ScreenClearToEol(LocalScreen);
        }
        ReturnCursor(mark);
    }
    if (Status.StatusLineOn) DrawStatusLine();
}

void BuildStatusPages() {
    const std::string& name = CallerInfo.UserName;
    const std::string& location = CallerInfo.UserLocation;
    int gap = 50 - int(location.size()) - int(name.size());
    Status.Row24Text[1] = ProperCase(name) + " of " + ProperCase(location) + " at ~B" +
                          std::string(gap > 0 ? std::size_t(gap) : 0, ' ') + "[Line " +
                          CallerInfo.LogNode + "]";

    std::string door = TrimTrailing(CallerInfo.DoorName.str().substr(0, 20));
    Status.Row25Text[1] =
        "Security: ~S  Time : ~R     ~A              " + std::string(20 - door.size(), ' ') + door;

    Status.Row24Text[2] = "BBS Name:   " + ProperCase(CallerInfo.BbsName);
    Status.Row25Text[2] = "Sysop Name: " + ProperCase(CallerInfo.SysopName);
}
