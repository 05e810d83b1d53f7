#pragma once
// The program's arguments as UTF-8 text, as every path and name inside the programs is. A POSIX
// host passes them as they were given; the Windows C runtime hands main its arguments in the
// system's ANSI code page, so there they are read again from the wide command line.

// An argv of argc arguments and a null at the end, which lives until the program ends.
char** ProgramArguments(int argc, char** argv);
