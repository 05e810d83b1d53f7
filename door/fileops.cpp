// Small file operations: FileExists, DeleteIfExists, and ValidDir, which
// proves that a directory exists by changing into it and back.
#include "door/fileops.h"
#include "door/callerinfo.h"
#include "door/exitcodes.h"
#include "door/output.h"
#include "platform/files.h"
#include "platform/halt.h"
#include "platform/shortstring.h"
#include "platform/wait.h"

// The name is the host's whole path: no DOS width is put on it.
bool FileExists(std::string_view name) {
    DosFindInfo info;
    return DosFindFirst(name, info) == 0;
}

void DeleteIfExists(std::string_view name) {
    if (FileExists(name)) (void)DosErase(name); // a failure to erase is not reported
}

std::string ValidDir(std::string_view dir) {
    std::string target(dir);
    // One trailing separator goes; the root itself stays as it is.
    if (target.size() > 1 && IsPathSeparator(target.back())) target.pop_back();

    std::string remembered;
    if (DosGetCurrentDir(remembered) != 0) Halt(ExitDirError);

    if (!target.empty() && DosChangeDir(target) != 0) {
        DoorWriteLn({Black, White, 0}, "A Directory Change error has occured trying to locate");
        DoorWriteLn({Black, LightGreen, 0}, target);
        if (CallerInfo.DebugLog) Delay(2000);
        Halt(ExitDirError);
    }
    if (!target.empty() && DosChangeDir(remembered) != 0) Halt(ExitDirError);

    const bool root = target.size() == 1 && IsPathSeparator(target[0]);
    return root ? target : target + PathSeparator;
}
