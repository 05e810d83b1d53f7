// The clock seam. The system clock reads local time from the host and really sleeps; the manual
// clock is a count of local milliseconds that only moves when a test (or a pause) steps it.
//
//   CivilFromDays / DaysFromCivil  proleptic Gregorian calendar <-> day number (1 Jan 1970 = 0)
//   GetDate / GetTime              the date and time of whichever clock is in use
//   ClockPause                     time passing: sleeps on the system clock, steps the manual one
//   ClockMilliseconds              monotonic milliseconds for measuring waits
//   MonotonicNanoseconds / ...Milliseconds  the operating system's monotonic clock
//   UtcMinuteText                  a moment as its UTC date and minute
//   UseManualClock / ...Advance    the manual clock for in-process tests
#include "platform/clock.h"

#include <cerrno>
#include <ctime>

ClockState Clock;

namespace {

// The C library's reentrant calendar splits: POSIX's _r forms, the Windows C runtime's _s forms
// (their arguments the other way round).
void LocalCalendar(std::time_t t, std::tm* out) {
#ifdef _WIN32
    localtime_s(out, &t);
#else
    localtime_r(&t, out);
#endif
}

void UtcCalendar(std::time_t t, std::tm* out) {
#ifdef _WIN32
    gmtime_s(out, &t);
#else
    gmtime_r(&t, out);
#endif
}

constexpr int64_t MsPerDay = 86'400'000;

int64_t FloorDiv(int64_t a, int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Day number of a date; day 0 is 1 Jan 1970. Valid for any year of the Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
    year -= month <= 2;
    const int64_t era = FloorDiv(year, 400);
    const int64_t yearOfEra = year - era * 400;
    const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

DosDate CivilFromDays(int64_t days) {
    // 1 Jan 1970 was a Thursday; DOS counts the week from Sunday = 0.
    const int64_t dayOfWeek = ((days % 7) + 7 + 4) % 7;
    days += 719468;
    const int64_t era = FloorDiv(days, 146097);
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2);
    return DosDate{uint16_t(year), uint16_t(month), uint16_t(day), uint16_t(dayOfWeek)};
}

// Local wall-clock time of the host, split into the date and the time DOS would give. The
// split of a second is kept: the door asks for the time once a line of every display.
void SystemNow(DosDate* date, DosTime* time) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (int64_t(now.tv_sec) != Clock.SplitSecond) {
        LocalCalendar(now.tv_sec, &Clock.Split);
        Clock.SplitSecond = int64_t(now.tv_sec);
    }
    const tm& local = Clock.Split;
    if (date) {
        *date = DosDate{uint16_t(local.tm_year + 1900), uint16_t(local.tm_mon + 1),
                        uint16_t(local.tm_mday), uint16_t(local.tm_wday)};
    }
    if (time) {
        // A leap second (tm_sec 60) is shown as 59, as DOS never shows a 60th second.
        *time = DosTime{uint16_t(local.tm_hour), uint16_t(local.tm_min),
                        uint16_t(local.tm_sec > 59 ? 59 : local.tm_sec),
                        uint16_t(now.tv_nsec / 10'000'000)};
    }
}

// Sleeps the whole pause; a signal does not cut it short (it is seen at the next key check).
void SleepMilliseconds(unsigned milliseconds) {
#ifdef _WIN32
    // The MinGW threads library sleeps to a deadline of the real-time clock only (a monotonic one
    // fails at once): relative sleeps until the monotonic deadline has passed.
    const int64_t deadline = MonotonicNanoseconds() + int64_t(milliseconds) * 1'000'000;
    for (int64_t left; (left = deadline - MonotonicNanoseconds()) > 0;) {
        const timespec step{std::time_t(left / 1'000'000'000), long(left % 1'000'000'000)};
        nanosleep(&step, nullptr);
    }
#else
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += long(milliseconds % 1000) * 1'000'000;
    if (deadline.tv_nsec >= 1'000'000'000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1'000'000'000;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
#endif
}

} // namespace

DosDate GetDate() {
    if (Clock.Manual) return CivilFromDays(FloorDiv(Clock.ManualMs, MsPerDay));
    DosDate d;
    SystemNow(&d, nullptr);
    return d;
}

DosTime GetTime() {
    if (Clock.Manual) {
        const int64_t ms = Clock.ManualMs - FloorDiv(Clock.ManualMs, MsPerDay) * MsPerDay;
        return DosTime{uint16_t(ms / 3'600'000), uint16_t(ms / 60'000 % 60),
                       uint16_t(ms / 1000 % 60), uint16_t(ms % 1000 / 10)};
    }
    DosTime t;
    SystemNow(nullptr, &t);
    return t;
}

void ClockPause(unsigned milliseconds) {
    if (Clock.Manual)
        ManualClockAdvance(milliseconds);
    else if (milliseconds != 0)
        SleepMilliseconds(milliseconds);
}

uint64_t ClockMilliseconds() {
    return Clock.Manual ? uint64_t(Clock.ManualMs) : MonotonicMilliseconds();
}

int64_t MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1'000'000'000 + int64_t(now.tv_nsec);
}

int64_t MonotonicMilliseconds() {
    return MonotonicNanoseconds() / 1'000'000;
}

std::string UtcMinuteText(int64_t seconds) {
    const std::time_t t = std::time_t(seconds);
    std::tm tm{};
    UtcCalendar(t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
    return text;
}

void UseSystemClock() {
    Clock.Manual = false;
}

// Values out of their range carry over (month 13 is January of the next year, minute 60 the
// next hour), so a test can name a moment relative to another.
void UseManualClock(int year, int month, int day, int hour, int minute, int second,
                    int hundredths) {
    const int64_t months = int64_t(year) * 12 + (month - 1);
    const int64_t days =
        DaysFromCivil(FloorDiv(months, 12), months - FloorDiv(months, 12) * 12 + 1, 1) + (day - 1);
    Clock.Manual = true;
    Clock.ManualMs = days * MsPerDay + int64_t(hour) * 3'600'000 + int64_t(minute) * 60'000 +
                     int64_t(second) * 1000 + int64_t(hundredths) * 10;
}

bool ManualClockActive() {
    return Clock.Manual;
}

// Steps the manual clock and then runs the hook once. A hook that itself pauses steps the
// clock again without running the hook a second time inside itself.
void ManualClockAdvance(unsigned milliseconds) {
    Clock.ManualMs += milliseconds;
    if (Clock.Hook && !Clock.InHook) {
        Clock.InHook = true;
        struct Reset {
            ~Reset() { Clock.InHook = false; }
        } reset; // the hook may halt (a scripted Ctrl-Break); the flag must not stay set
        Clock.Hook();
    }
}

void SetManualClockHook(ClockStepHook hook) {
    Clock.Hook = hook;
}
