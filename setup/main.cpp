// The setup program skorcfg: the sysop's screen and keyboard, the form, and on a run-time error
// the run time's message on standard error once the terminal is back to normal.
#include "platform/console.h"
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "setup/setupform.h"

#include <cstdio>

int main() {
    ConsoleStart(false);
    KeyboardStart(false);
    InstallSignalHandlers(); // Ctrl-C and SIGTERM end through the keyboard, terminal restored
    int code = SetupProgram();
    ConsoleStop();
    if (ErrorAddrSet) std::fprintf(stderr, "%s\n", SetupRunErrorText().c_str());
    return code;
}
