// Placeholder: the current directory.
#include "door/sysdir.h"
std::string GetSysDir() { return "./"; }
