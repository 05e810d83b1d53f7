#pragma once
// The door's exit codes: what Halt is given for each way a call can end.
constexpr int ExitNormal = 0;
constexpr int ExitCarrierLost = 1;
constexpr int ExitTimeLimit = 2;
constexpr int ExitInactivity = 3;
constexpr int ExitNoDropFile = 4;
constexpr int ExitNoExitInfo = 5;
constexpr int ExitDirError = 6;
constexpr int ExitCtsTimeout = 7;
constexpr int ExitUsage = 64; // a command line the door cannot understand (before anything runs)
constexpr int ExitCtrlBreak = 255;
