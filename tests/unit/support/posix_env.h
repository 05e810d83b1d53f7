#pragma once
// setenv and unsetenv for the unit suites' Windows build (the C runtime there has _putenv_s),
// included into every suite by tests/win/CMakeLists.txt, so that the suites set the variables the
// door reads the same way on both systems.
#ifdef _WIN32
#include <stdlib.h>

inline int setenv(const char* name, const char* value, int overwrite) {
    if (!overwrite && getenv(name)) return 0;
    return _putenv_s(name, value) == 0 ? 0 : -1;
}

// An empty value takes a variable out of the runtime's environment.
inline int unsetenv(const char* name) {
    return _putenv_s(name, "") == 0 ? 0 : -1;
}
#endif
