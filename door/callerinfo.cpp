// The caller record. Its defaults stand in the declaration; DoorStartup assigns them again and
// GetDorinfo fills it.
#include "door/callerinfo.h"

CallerInfoRecord CallerInfo;
