#pragma once
// The runtime's records back to their start values (the start-up's defaults; test fixtures too):
// the caller, output, keys, the serial link, status, the exit chain, the local screen's windows,
// the debug log's failure flag and the EXITINFO.BBS conversion's state. The records of the drop
// file, the command line, the file display, the whole-lines display and the game are not among
// them.
void ResetDoorState();
