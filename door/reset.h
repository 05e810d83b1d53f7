#pragma once
// Every record of the runtime back to the value its declaration gives it, one assignment each:
// the caller, the command line, the drop file, output, keys, the serial link, status, the exit
// chain, the local screen's windows, the file display, the whole-lines display, the debug log's
// failure flag and the EXITINFO.BBS conversion. DoorStartup runs it first and keeps the command
// line, which is read before it; the test fixtures run it too. The door program's records have
// their own reset (ResetGameState).
void ResetDoorState();
