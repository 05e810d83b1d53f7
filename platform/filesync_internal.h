#pragma once
// For the tests of whole-file replaces: called before each step of ReplaceFileWhole; a result
// other than 0 fails that step with it, as if the host had refused it. The hook may also end
// the process there, as a kill between two steps would.
#include "platform/filesync.h"

extern int (*ReplaceStepHook)(ReplaceStep next);
