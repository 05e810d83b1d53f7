#pragma once
// The operating-system part of the idle wait, for the wait itself and its tests.
#include <span>

// Sleeps until one of the descriptors is readable or hung up, a signal arrives, or
// timeoutMilliseconds pass. Descriptors of -1 are skipped; at most eight are watched.
// Returns the number of ready descriptors, 0 when the time ran out, -1 when interrupted.
int WaitForDescriptors(std::span<const int> fds, unsigned timeoutMilliseconds);
