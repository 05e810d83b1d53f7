// Placeholder: a bare menu that ends on Q.
#include "game/doormain.h"
#include "door/callerinfo.h"
#include "door/dorinfo.h"
#include "door/exitchain.h"
#include "door/input.h"
#include "door/output.h"
#include "game/config.h"
GameState Game;
void PasswordGate() {}
void TitleScreen() {}
void InstructionsScreen() {}
void LogoScreen() {}
void LogoPause() {}
void DrawAnsiMenu() { DoorWriteLn(0, 15, 0, "Main Menu"); }
void DrawPlainMenu() { DoorWriteLn(0, 15, 0, "Main Menu"); }
void MainMenu() {
    for (;;) {
        DoorClearScreen();
        DrawAnsiMenu();
        if (UpCaseKey(DoorGetKey()) == 'Q') Halt(ExitNormal);
    }
}
void DoorProgram() {
    ReadConfig();
    GetDorinfo();
    MainMenu();
    Halt(ExitNormal);
}
