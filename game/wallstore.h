#pragma once
// The wall store: what the door and skorwall agree on about the walls in a door directory. The
// wall list's and the lock's file names, the walls lock both take, the claim file of a wall
// being made, the wall files' names by number, the list's line prefix, the banner and entry
// bytes, and the wall list's rewrite rules. The door (game/walls.cpp) and skorwall (walltool/,
// through game/wallnames.cpp) link it; a change here is a change to the files both read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr const char* WallListFile = "cmenu.ans";
inline constexpr const char* WallListNewFile = "CMENU.NEW"; // the list being rewritten
// Every node's changes to the wall files and the list are made while holding this file's lock.
inline constexpr const char* WallLockFile = "WALLS.LCK";

struct DosFile;
// The walls lock as the door and skorwall both take it: the lock file opened, or made when it is
// not there (a link in its place refused), then locked whole by lock (the door's bounded wait,
// skorwall's plain wait). 0 with f open and locked; otherwise the error with f closed, and opened
// tells whether the open or the lock failed.
int LockWalls(DosFile& f, int (*lock)(DosFile&), bool& opened);
void UnlockWalls(DosFile& f); // unlocks and closes f when it is open
// The number of the wall being claimed, while its file is made and the list rewritten.
inline constexpr const char* WallClaimFile = "WALLS.CLM";
// Tests: called inside a claim, after the wall file is written and before the list is rewritten.
inline void (*WallClaimHook)() = nullptr;
// Tests: called after a wall or the list has been checked and before it is shown.
inline void (*WallShowHook)() = nullptr;

// The file of a wall number (1..9, 10 = Wall0) under the names each use writes it with.
std::string WallTestName(uint8_t wall);   // "Wall1.skv": tested before reading
std::string WallShowName(uint8_t wall);   // "wall1.skv": shown
std::string WallWriteName(uint8_t wall);  // "wall1.SKV": saved to
std::string WallCreateName(uint8_t wall); // "Wall2.SKV": made by CreateWall
std::string WallListPrefix(uint8_t wall); // " 2: " ... " 10: "

// The SGR digit of a paint key, and the banner digits of lines 2 and 3.
char PaintDigit(char paint);
std::string BannerBytes(char paint);
std::string EntryBytes(); // the From line, the lines and the separator of WallEntry

// Rewrites the wall list, a byte loop resumable across blocks: the first line of the wall is
// replaced by the new line where it stood (later ones are dropped) and every other line is kept
// byte for byte. Lines end at CR, LF or CR LF; the text ends at the first Ctrl-Z, as the display
// reads it, and the Ctrl-Z and every byte after it (a SAUCE record) are kept as they are. The
// door and skorwall differ only in what they write for the wall's line, the way.
enum class WallListWay : uint8_t {
    Add, // the door's: the new line ended CR LF, and without an old line put at the end of the text
    Change, // skorwall's: the new line takes the old line's own line end (CR LF when it has none),
            // an empty new line drops the wall's lines, and without an old line nothing changes
};
enum class WallListState : uint8_t {
    LineStart, // before a line's first byte
    InHead,    // the line so far may still be the wall's prefix
    Copying,   // another line, copied (held back to its line end)
    Dropping,  // an old line of the wall, dropped
    Replacing, // the first old line of the wall under the Change way: dropped, its line end copied
    AfterText, // after the Ctrl-Z that ends the text: everything kept as it is
    CopyCr,    // after the CR of a copied line: its LF is copied too
    DropCr,    // after the CR of a dropped line: its LF is dropped too
};
struct WallListFilter {
    std::string Prefix;  // " N: " of the wall
    std::string NewLine; // what stands for the first old line: with its CR LF under Add, without
    std::string Head;    // the current line, held back until its line end
    WallListWay Way = WallListWay::Add;
    WallListState State = WallListState::LineStart; // set by WallListFeed and WallListFinish
    bool Replaced = false;                          // the new line has been written
    bool Found = false;                             // the list had a line of the wall
};
void WallListStart(WallListFilter& f, uint8_t wall, std::string_view newLine,
                   WallListWay way = WallListWay::Add);
void WallListFeed(WallListFilter& f, std::string_view bytes, std::string& out);
void WallListFinish(WallListFilter& f, std::string& out);
