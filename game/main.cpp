// The door program skoriv: the runtime's start-up, then the door's own code, then the exit chain.
#include "door/startup.h"
#include "game/doormain.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "platform/serial.h"

static void RunDoor() {
    DoorStartup();
    DoorProgram();
}

int main(int, char** argv) {
    SetProgramPath(argv[0]);
    SerialDriverFromEnvironment();
    ConsoleStart(SerialStdioIsLine());
    KeyboardStart(SerialStdioIsLine());
    InstallSignalHandlers();
    int code = RunProgram(RunDoor);
    SerialFlush(60000);
    ConsoleStop();
    return code;
}
