#pragma once
// The configuration file skoriv.cfg, written by the setup program and read once by the door.
#include "platform/shortstring.h"

struct DoorConfigRecord {
    ShortString<35> ConfigSysopName;
    ShortString<35> ConfigBbsName;
    ShortString<1> PasswordWanted; // "Y" turns the door password on
    ShortString<20> DoorPassword;
    bool operator==(const DoorConfigRecord&) const = default;
};
extern DoorConfigRecord DoorConfig;

void ReadConfig();
