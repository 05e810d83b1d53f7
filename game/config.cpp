// The door's reading of skoriv.cfg: four lines into DoorConfig, or the program ends when the
// file is not there.
#include "game/config.h"
#include "door/cmdline.h"
#include "door/dropfile.h"
#include "door/errorfiles.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/halt.h"

DoorConfigRecord DoorConfig;

enum class ConfigKind { File, Directory, Other };

// What the sysop is told: why the file could not be taken and what to do about it.
static std::string ConfigProblem(int openError, ConfigKind kind) {
    std::string dir;
    (void)DosGetCurrentDir(dir); // for the message only: empty when unknown
    const std::string owner = FileOwnerName("skoriv.cfg");
    if (kind == ConfigKind::Directory)
        return "skoriv.cfg in the door directory " + dir +
               " is a directory, not the configuration: remove it and run skorcfg there";
    if (kind == ConfigKind::Other)
        return "skoriv.cfg in the door directory " + dir +
               " is not a regular file (a FIFO, a device or a socket), not the configuration: "
               "remove it and run skorcfg there";
    if (!owner.empty() && openError != 0) {
        const std::string user = ProcessUserName();
        return "skoriv.cfg in the door directory " + dir + " cannot be read (" +
               ErrorText(openError) + "): it belongs to " + owner + " and the door runs as " +
               user + "; run skorcfg as " + user + ", or let " + user + " read it";
    }
    if (CommandLine.DoorDir.empty())
        return "skoriv.cfg not found in the door directory " + dir +
               ", the current directory (run skorcfg in the door directory, and give it with -W "
               "when the board starts the door elsewhere)";
    return "skoriv.cfg not found in the door directory " + dir + " (run skorcfg there)";
}

// The local screen is still the direct one here and the caller has seen nothing yet: the
// message goes to the local output stream only, light red on black, after a bell. The end keeps
// its exit code 0; the sysop finds it in the error file too.
[[noreturn]] static void ConfigNotFound(int openError, ConfigKind kind) {
    LocalStreamWrite("\x1b[0;1;31;40m");
    LocalStreamWrite("\a");
    LocalStreamWrite("Skoriv.CFG NOT FOUND\r\n");
    RecordSetupEnd(ConfigProblem(openError, kind));
    Halt(0);
}

void ReadConfig() {
    const char* const name = "skoriv.CFG";
    // A directory, a FIFO or a device of that name is no configuration; it is not opened.
    DosFindInfo info;
    if (DosFindFirst(name, info) == 0 && !info.IsRegular)
        ConfigNotFound(0, info.IsDirectory ? ConfigKind::Directory : ConfigKind::Other);

    TextFile file;
    if (int err = TextOpenRead(name, file); err != 0) ConfigNotFound(err, ConfigKind::File);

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
