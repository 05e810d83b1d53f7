#pragma once
// The door program: start-up order, password gate, title, instructions, logo and main menu.
#include "frame/brickwall.h"

struct GameState {
    bool WallCreatedThisRun = false; // set by MainMenu before CreateWall
};
extern GameState Game;

// The credits set into the closing panel's bricks, handed to the exit chain by DoorProgram.
extern const BrickWords ClosingLettering[4];

void DoorProgram(); // the main program after DoorStartup; ends by halting
void PasswordGate();
void TitleScreen();
void InstructionsScreen();
void LogoScreen();
void LogoPause();
void MainMenu();
void DrawAnsiMenu();
void DrawPlainMenu();
