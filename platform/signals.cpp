// Signals as the door's ends: SIGINT is the sysop's Ctrl-Break, SIGTERM ends the door the same
// way, SIGHUP is a lost carrier. The handlers only set flags; the keyboard check and the serial
// driver's status turn them into a halt, so every end still runs the exit chain. SA_RESTART is
// left off so that a sleeping wait wakes at once and sees the flag.
#include "platform/halt.h"
#include "platform/keyboard.h"
#include <csignal>

static void OnSignal(int number) {
    NoteEndSignal(number, number == SIGHUP);
    if (number != SIGHUP) KeyboardRaiseCtrlBreak(); // exit code 255 at the next key check
}

void InstallSignalHandlers() {
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (int number : {SIGINT, SIGTERM, SIGHUP})
        sigaction(number, &action, nullptr);
    // A write to a line whose far end has gone must fail and be seen as carrier loss, not end
    // the process behind the exit chain's back.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
}
