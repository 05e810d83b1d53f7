#pragma once
// The wall game: the wall files and list, the chooser, reading, writing, creating, clearing.
#include "platform/shortstring.h"
#include <cstdint>
#include <string>

enum class ChooserVariant { Read, Write };

struct WallEntryState {
    uint8_t SelectedWall = 1;       // 1..9 (10 for Wall0), chosen in the write chooser
    char PaintColor = 'W';          // R G Y B M C W, chosen in PickPaintColor
    ShortString<70> EntryLines[10];
    uint8_t LineCount = 1;
    ShortString<35> EntryFrom;      // a handle (20) or the caller's UserName (35)
};
extern WallEntryState WallEntry;

void ShowChooserHeader(ChooserVariant variant);
uint8_t RunWallChooser(ChooserVariant variant);  // the chooser sequence: the wall number
void ChooseWallToRead();
void ChooseWallToWrite();
void PickPaintColor();
void ComposeEntry();
void ReviewEntry();
void AskHandle();
void AppendEntry();
void StartWallFile();
void CreateWall();
void ClearWallMenu();
