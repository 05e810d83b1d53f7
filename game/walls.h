#pragma once
// The wall game: the wall files and list, the chooser, reading, writing, creating, clearing.
#include "platform/files.h"
#include "platform/shortstring.h"
#include <cstdint>
#include <string>

enum class ChooserVariant { Read, Write };

// The entry being written; ChooseWallToWrite starts it afresh, nothing of it outlives the save.
struct WallEntryState {
    uint8_t SelectedWall = 1;       // 1..9 (10 for Wall0), chosen in the write chooser
    bool Listed = false;            // the wall had its line in the list when chosen; the save
                                    // writes nothing when it has lost it since (taken down)
    char PaintColor = 'W';          // R G Y B M C W, chosen in PickPaintColor
    ShortString<70> EntryLines[10]; // typed in ComposeEntry, line 1 first
    uint8_t LineCount = 1;          // 1..10, set by ComposeEntry
    ShortString<35> EntryFrom;      // a handle (20) or the caller's UserName (35); ReviewEntry
    DosFile WallFile;               // the wall file being saved to; open only inside the save
    bool operator==(const WallEntryState&) const = default;
};
extern WallEntryState WallEntry;

void ShowChooserHeader(ChooserVariant variant);
uint8_t RunWallChooser(ChooserVariant variant); // the chooser sequence: the wall number
void ChooseWallToRead();
void ChooseWallToWrite();
void PickPaintColor();
void ComposeEntry();
void ReviewEntry();
void AskHandle();
// Both write the entry to the open WallFile in one piece, under its lock, and give 0 or the
// error with nothing written; an empty file gets the banner first.
int AppendEntry();
int StartWallFile(); // the banner and the entry, for a wall file just created
void CreateWall();
void ClearWallMenu();
