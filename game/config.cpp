// Placeholder: no password.
#include "game/config.h"
DoorConfigRecord DoorConfig;
void ReadConfig() {}
