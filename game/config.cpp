// The door's reading of skoriv.cfg: four lines into DoorConfig, or the program ends when the
// file is not there.
#include "game/config.h"
#include "door/dropfile.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/halt.h"

DoorConfigRecord DoorConfig;

// The local screen is still the direct one here and the caller has seen nothing yet: the
// message goes to the local output stream only, light red on black, after a bell.
[[noreturn]] static void ConfigNotFound() {
    LocalStreamWrite("\x1b[0;1;31;40m");
    LocalStreamWrite("\a");
    LocalStreamWrite("Skoriv.CFG NOT FOUND\r\n");
    std::string dir;
    DosGetCurrentDir(dir);
    ReportSetupMistake("skoriv.cfg not found in the door directory " + dir +
                       " (run skorcfg there)");
    Halt(0);
}

void ReadConfig() {
    const char* const name = "skoriv.CFG";
    // A directory of that name is no configuration; DOS would refuse to open it.
    DosFindInfo info;
    if (DosFindFirst(name, info) == 0 && info.IsDirectory) ConfigNotFound();

    TextFile file;
    if (TextOpenRead(name, file) != 0) ConfigNotFound();

    std::string line[4];
    const std::size_t width[4] = {
        decltype(DoorConfig.ConfigSysopName)::Width, decltype(DoorConfig.ConfigBbsName)::Width,
        decltype(DoorConfig.PasswordWanted)::Width, decltype(DoorConfig.DoorPassword)::Width};
    for (int n = 0; n < 4; n++) {
        int error = TextReadLine(file, line[n], width[n]);
        if (error != 0) {
            TextClose(file);
            CheckIo(error);
        }
    }
    CheckIo(TextClose(file));

    DoorConfig.ConfigSysopName = line[0];
    DoorConfig.ConfigBbsName = line[1];
    DoorConfig.PasswordWanted = line[2];
    DoorConfig.DoorPassword = line[3];
}
