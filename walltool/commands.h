#pragma once
// The subcommands of skorwall and the record main fills for them. Each says what went wrong in
// one line on standard error and returns the tool's exit code.
#include <cstdint>
#include <string>
#include <string_view>

enum WallToolExit {
    ExitDone = 0,
    ExitNoSuchThing = 1, // a wall or an entry that does not exist; nothing changed
    ExitUsage = 2,       // a mistake on the command line
    ExitNoDirectory = 3, // the door directory or the output directory is not there
    ExitFileError = 4,   // a file could not be read, written or locked
};

constexpr std::size_t WallNameWidth = 40; // as CreateWall asks for it

struct WallToolState {
    bool Colour = false;  // show in colour: standard output is a terminal (main)
    std::string StartDir; // where skorwall was started; OUTDIR and FILE are taken from it (main)
};
extern WallToolState WallTool;

int Fail(int code, std::string_view text); // "skorwall: text" on standard error

int ListWalls();
int ShowWall(uint8_t wall);
int RemoveEntry(uint8_t wall, std::size_t entry);
int RemoveWall(uint8_t wall);
int RenameWall(uint8_t wall, std::string_view name); // name: at most WallNameWidth, CP437
int PublishHtml(const std::string& outDir);
int RenderPng(uint8_t wall, const std::string& file);
// Whether this build draws pictures: false where skorwall was built without libansilove, and
// then png says so and ends as a mistake on the command line.
extern const bool PicturesBuilt;
constexpr std::string_view NoPicturesText = "this build has no pictures (made without libansilove)";
