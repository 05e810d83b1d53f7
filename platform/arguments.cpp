// The arguments on a POSIX host: the bytes the program was given, UTF-8 or not, as they are.
#include "platform/arguments.h"

char** ProgramArguments(int, char** argv) {
    return argv;
}
