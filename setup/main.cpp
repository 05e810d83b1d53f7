// The setup program skorcfg: its one option, the sysop's screen and keyboard, the form, and on a
// failed write one line on standard error once the terminal is back to normal.
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "setup/setupform.h"

#include <cstdio>
#include <string_view>

namespace {
constexpr int ExitUsage = 64; // an argument skorcfg does not know; nothing was shown or written
}

int main(int argc, char** argv) {
    argv = ProgramArguments(argc, argv);
    if (argc > 1) {
        if (argc == 2 && std::string_view(argv[1]) == "--help") {
            std::fputs(SetupUsageText().c_str(), stdout);
            return 0;
        }
        std::fprintf(stderr, "skorcfg: unknown argument \"%s\"\n%s", argv[1],
                     SetupUsageText().c_str());
        return ExitUsage;
    }
    ConsoleStart(false);
    KeyboardStart(false);
    KeyboardAnswerAtEnd();   // piped answers that end too soon end the form
    InstallSignalHandlers(); // Ctrl-C and SIGTERM end through the keyboard, terminal restored
    int code = SetupProgram();
    ConsoleStop();
    if (ErrorAddrSet) std::fprintf(stderr, "%s\n", SetupRunErrorText().c_str());
    return code;
}
