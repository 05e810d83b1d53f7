#pragma once
// Shared by the exit chain and its tests.
#include "door/errorfiles.h"
#include <string>

// The 18 lines of the closing panel, as characters only (each 73 long).
std::string ExitPanelLine(int line);
