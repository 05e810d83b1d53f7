#include "door/callerinfo.h"
CallerInfoRecord CallerInfo;
