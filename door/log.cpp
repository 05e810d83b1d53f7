// The debug log, written line by line when KZ_DEBUG=ON, and the date and time texts that the
// logs use.
#include "door/log.h"
#include "door/callerinfo.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/halt.h"
#include "platform/shortstring.h"
#include <cstdio>

bool DebugLogFailed = false;

static std::string TwoDigits(unsigned value) {
    char text[3];
    std::snprintf(text, sizeof text, "%02u", value % 100);
    return text;
}

std::string DateText() {
    DosDate d = GetDate();
    return TwoDigits(d.Month) + "-" + TwoDigits(d.Day) + "-" + TwoDigits(d.Year % 100);
}

std::string TimeText() {
    DosTime t = GetTime();
    return TwoDigits(t.Hour) + ":" + TwoDigits(t.Minute) + ":" + TwoDigits(t.Second);
}

std::string DebugLogName() {
    return CallerInfo.ProgramDir + "DEBUG" + CallerInfo.LogNode + ".KZD";
}

// A debug log that cannot be made or written is named once, on standard error when the door
// ends; the door goes on without it.
static void DebugLogError(std::string name, int dosError) {
    DebugLogFailed = true;
    CallerInfo.DebugLog = false;
    std::string here;
    if (!name.empty() && !IsAbsolutePath(name) && DosGetCurrentDir(here) == 0)
        name = JoinPath(here, name.starts_with(CurrentDirectoryPath) ? name.substr(2) : name);
    ConsoleNoteAtStop("the debug log " + name + " cannot be written (" +
                      DosWriteFailureText(dosError) + "): the door went on without it; let " +
                      ProcessUserName() + ", the door's user, write in that directory");
}

void WriteLogLine(std::string_view marker, std::string_view message) {
    if (!CallerInfo.DebugLog) return;
    std::string name = DebugLogName();
    DosFile f;
    bool created = false;
    // Never through a link: one in the log's place is told once on standard error, and the
    // door goes on without the line.
    int err = DosOpenOrCreate(name, DosOpenMode::Append, f, created, DosLinks::Refuse);
    if (err != 0 && DosIsLink(name)) {
        ConsoleNoteAtStop("the debug log " + DosResolveName(name) +
                          " is a link: not written through it");
        return;
    }
    if (err != 0) return DebugLogError(name, err);
    std::string line = CutText(std::string(marker) + DateText() + "  " + TimeText() + "   " +
                               std::string(message));
    line += "\r\n";
    err = DosWrite(f, line.data(), line.size());
    int closeErr = DosClose(f);
    if (err == 0) err = closeErr;
    if (err != 0) DebugLogError(name, err);
}

void WriteDebugLog(std::string_view message) {
    WriteLogLine(" % ", message);
}
