#pragma once
// The door program: start-up order, password gate, title, instructions, logo and main menu.
struct GameState {
    bool WallCreatedThisRun = false;  // set by MainMenu before CreateWall
};
extern GameState Game;

void DoorProgram();  // the main program after DoorStartup; ends by halting
void PasswordGate();
void TitleScreen();
void InstructionsScreen();
void LogoScreen();
void LogoPause();
void MainMenu();
void DrawAnsiMenu();
void DrawPlainMenu();
