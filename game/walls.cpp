// Placeholder: the wall actions return to the menu.
#include "game/walls.h"
WallEntryState WallEntry;
void ShowChooserHeader(ChooserVariant) {}
uint8_t RunWallChooser(ChooserVariant) { return 1; }
void ChooseWallToRead() {}
void ChooseWallToWrite() {}
void PickPaintColor() {}
void ComposeEntry() {}
void ReviewEntry() {}
void AskHandle() {}
void AppendEntry() {}
void StartWallFile() {}
void CreateWall() {}
void ClearWallMenu() {}
