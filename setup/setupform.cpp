// Placeholder until the setup form lands.
#include "setup/setupform.h"
void DrawSetupScreen() {}
std::string AskConfigLine(uint8_t, std::string_view, uint8_t, uint8_t, bool) { return {}; }
void WriteConfig(const SetupAnswers&) {}
int SetupProgram() { return 0; }
