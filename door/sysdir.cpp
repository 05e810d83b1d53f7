// The host BBS's system directory: RemoteAccess names it in RA, QuickBBS in QUICK. A missing
// variable costs a warning on the local screen; a directory that does not exist ends the door.
#include "door/sysdir.h"
#include "door/callerinfo.h"
#include "door/fileops.h"
#include "door/log.h"
#include "door/output.h"
#include "platform/files.h"
#include "platform/shortstring.h"
#include "platform/wait.h"

constexpr std::size_t SysDirWidth = 45;

std::string GetSysDir() {
    WriteDebugLog("Function : GetSysDir");
    BbsKind type = CallerInfo.BbsType;
    bool remoteAccess = type == BbsKind::RemoteAccess110 || type == BbsKind::RemoteAccess200;
    bool quickBbs = type == BbsKind::QuickBbs275 || type == BbsKind::QuickBbs276;
    std::string dir;
    if (remoteAccess) dir = CutText(DosGetEnv("RA"), SysDirWidth);
    if (quickBbs) dir = CutText(DosGetEnv("QUICK"), SysDirWidth);
    if (dir.empty()) {
        if (type != BbsKind::None) {
            DoorLocalWrite({Black, White, 0}, "\xFE WARNING!  Environment Variable ");
            DoorLocalWrite({Black, Yellow, 0}, quickBbs ? "QUICK " : "RA ");
            DoorLocalWriteLn({Black, White, 0}, "is not set.");
            DoorLocalWriteLn({Black, LightMagenta, 1},
                             "\xFE Multi-Node FUNCTIONs have been disabled!");
            Delay(2000);
        }
        dir = CurrentDirectoryPath;
    }
    dir = CutText(ValidDir(dir), SysDirWidth);
    WriteDebugLog(dir);
    return dir;
}
