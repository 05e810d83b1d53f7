#pragma once
// The door program: start-up order, password gate, title, instructions, logo and main menu.
#include "frame/brickwall.h"

struct GameState {
    bool WallCreatedThisRun = false; // set by MainMenu before CreateWall
    bool operator==(const GameState&) const = default;
};
extern GameState Game;

// The door program's records (DoorConfig, Game, WallEntry) back to what their declarations give
// them, one assignment each: DoorProgram runs it first, the test fixtures with ResetDoorState.
void ResetGameState();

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
