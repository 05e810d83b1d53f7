#pragma once
// Every module's record back to its start values (the start-up's defaults; test fixtures too).
void ResetDoorState();
