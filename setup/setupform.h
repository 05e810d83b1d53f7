#pragma once
// The setup program: one framed form, four questions, the configuration file.
#include <cstdint>
#include <string>
#include <string_view>

struct SetupAnswers {
    std::string SysopName;     // at most 26 characters
    std::string BbsName;       // at most 29 characters
    char PasswordWanted = 'N'; // the key pressed, upper-cased
    std::string Password;      // at most 19 characters; empty unless PasswordWanted is 'Y'
};

void DrawSetupScreen();
std::string AskConfigLine(uint8_t row, std::string_view label, uint8_t inputColumn,
                          uint8_t maxLength, bool maskInput);
char AskPasswordKey(); // the single-key question on row 13: the key pressed, upper-cased
void WriteConfig(const SetupAnswers& answers);
std::string ConfigFileText(const SetupAnswers& answers); // the four lines WriteConfig writes
int SetupProgram();                                      // the whole program; returns its exit code
// The one line for a run-time error that ended SetupProgram: skoriv.cfg could not be written,
// why, and what to do. The exit code stays the DOS error number.
std::string SetupRunErrorText();
// The usage of skorcfg, for --help.
std::string SetupUsageText();
