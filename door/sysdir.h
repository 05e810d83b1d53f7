#pragma once
// The host BBS's system directory, named by RA or QUICK.
#include <string>
std::string GetSysDir();
