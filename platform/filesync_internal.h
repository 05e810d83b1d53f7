#pragma once
// For the tests of whole-file replaces: called before each step of ReplaceFileWhole; a result
// other than 0 fails that step with it, as if the host had refused it. The hook may also end
// the process there, as a kill between two steps would.
#include "platform/filesync.h"

extern int (*ReplaceStepHook)(ReplaceStep next);

// The host's steps of ReplaceFileWhole, in platform/filesync.cpp and its Windows twin.
// The temporary made exclusively, never through a link: what stands under its name is removed
// first when it is a regular file (a stale temporary), or anything at all when any is allowed.
int ReplaceCreateTemporary(const ReplaceHow& how, DosFile& f);
// The closed temporary put in the target's place in one step; DOS error or 0.
int ReplaceRenameOver(const std::string& temporary, const std::string& target);
void ReplaceRemoveTemporary(const std::string& temporary); // after a failed step
