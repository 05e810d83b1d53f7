// The setup program skorcfg.
#include "setup/setupform.h"
int main() { return SetupProgram(); }
