#pragma once
// The caller, the call and the host BBS, with the runtime's environment fields: one record for
// the whole run, read all over the door.
#include "platform/shortstring.h"
#include <cstdint>
#include <string>

enum class BbsKind { None, RemoteAccess110, RemoteAccess200, QuickBbs275, QuickBbs276 };

struct CallerInfoRecord {
    // Caller and call, filled by GetDorinfo from DORINFO1.DEF (line numbers in brackets).
    ShortString<35> UserName;      // ProperCase of [7] and [8]
    ShortString<35> UserFirstName; // [7] as it stands
    ShortString<255> UserLocation; // [9]
    uint16_t SecurityLevel = 0;    // [11]
    int16_t MinutesLeft = 5;       // [12]; counted down by MinuteTick
    uint8_t GraphicsMode = 0;      // [10]: 0 plain text, 1 ANSI
    uint8_t ScreenLength = 24;     // lines per page in ShowFile; nothing changes it
    ShortString<35> BaudText;      // [5]
    uint8_t ComPort = 0;           // [4]: 0 = COM1 .. 3 = COM4; kept when [4] names no port
    // [4] Nothing goes to the line: true for a local call, and made true again by DoorTick when
    // the carrier is lost, so that the exit chain sends nothing to a caller who has gone.
    bool LocalMode = true;
    ShortString<255> BbsName;  // [1] in capitals
    ShortString<35> SysopName; // ProperCase of [2] and [3]

    // Node and host BBS.
    ShortString<2> LogNode = "01";   // set by DoorStartup and the door program
    BbsKind BbsType = BbsKind::None; // set by ConvertExitInfo from the size of EXITINFO.BBS
    bool ExitInfoConverted = false;  // set by ConvertExitInfo after a forward conversion

    // Runtime environment, filled by DoorStartup.
    std::string ProgramDir; // directory of the running program, ending in a separator; a host
                            // path, never cut
    ShortString<5> LogBaseName = "ERROR";
    ShortString<3> LogExtText = "Log";
    bool DebugLog = false;       // KZ_DEBUG=ON
    bool OutputBuffered = false; // OUTBUFF=ON
    ShortString<20> StartDate;
    ShortString<10> StartTime;
    ShortString<20> DoorName; // set by the door program; the status bar, error files

    bool operator==(const CallerInfoRecord&) const = default;
};

extern CallerInfoRecord CallerInfo;
