// Placeholder: nothing converted.
#include "door/exitinfo.h"
void ConvertExitInfo() {}
