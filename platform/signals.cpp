// Placeholder until signal handling lands.
#include "platform/halt.h"
volatile int PendingSignal = 0;
void InstallSignalHandlers() {}
