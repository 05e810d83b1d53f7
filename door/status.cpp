// Placeholder: no clock steps, no status bar.
#include "door/status.h"
StatusState Status;
void DoorTick() {}
void MinuteTick() {}
void DrawStatusLine() {}
void SelectStatusPage(uint8_t) {}
void BuildStatusPages() {}
