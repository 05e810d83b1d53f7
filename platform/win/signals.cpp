// The console's control events as the door's end signals: Ctrl-C and Ctrl-Break are the sysop's
// Ctrl-Break (SIGINT), a logoff or a shutdown ends the door the same way (SIGTERM), the window
// closed is a lost carrier (SIGHUP). The handler runs on a thread of the console's: it sets the
// flags and wakes the idle wait; the keyboard check and the serial driver's status turn them into
// a halt on the main thread, so every end still runs the exit chain. The system ends the process
// once the handler of a close, logoff or shutdown returns: it gives the main thread its grace
// first (the process ends when the main thread is done, the handler with it), and restores the
// console's modes itself when the grace ran out.
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"
#include "platform/win/ctrlevents.h"

#include <csignal>

BOOL WINAPI OnConsoleControl(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        NoteEndSignal(SIGINT, false);
        KeyboardRaiseCtrlBreak(); // exit code 255 at the next key check
        KeyInputWake();
        return TRUE;
    case CTRL_CLOSE_EVENT:
        NoteEndSignal(HangupSignalNumber, true);
        break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        NoteEndSignal(SIGTERM, false);
        KeyboardRaiseCtrlBreak();
        break;
    default:
        return FALSE;
    }
    KeyInputWake();
    Sleep(CloseGraceMilliseconds);
    TerminalRestore(); // the exit chain did not finish in time: the console's modes at least
    return TRUE;
}

void InstallSignalHandlers() {
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}
