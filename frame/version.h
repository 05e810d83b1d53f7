#pragma once
// The Sko-Ri-V Wall's version, as its screens, the setup form and `skoriv --version` give it.
// A literal, so that the screens' texts can be joined with it where they are written.
#define SKORIV_VERSION "1.10"
