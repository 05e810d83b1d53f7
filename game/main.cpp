// The door program skoriv: the runtime's start-up, then the door's own code, then the exit chain.
#include "door/cmdline.h"
#include "door/startup.h"
#include "game/doormain.h"
#include "platform/arguments.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "platform/serial.h"

static void RunDoor() {
    DoorStartup();
    DoorProgram();
}

int main(int argc, char** argv) {
    argv = ProgramArguments(argc, argv);
    // A mistake on the command line ends the door before anything is shown or written.
    int usage = ReadCommandLine(argc, argv);
    if (usage >= 0) return usage;
    SetProgramPath(argv[0]);
    SerialDriverFromEnvironment();
    // --charset wins over the FOSSIL setting's "+utf8" or "+auto" for the caller's port.
    if (!CommandLine.Charset.empty()) SerialCharsetOption(CommandLine.Charset);
    // A line handed over as standard input or output is no sysop's terminal.
    bool stdioIsLine = SerialStdioIsLine() || CommandLine.Handle == 0 || CommandLine.Handle == 1;
    ConsoleStart(stdioIsLine);
    KeyboardStart(stdioIsLine);
    InstallSignalHandlers();
    int code = RunProgram(RunDoor);
    SerialFlush(60000);
    ConsoleStop();
    return code;
}
