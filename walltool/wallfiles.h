#pragma once
// The walls of a door directory as the sysop's tool sees them: the wall list, the entries of a
// wall file, the walls lock every node takes for a change, and whole-file replacement. Every
// routine works in the current directory, which main makes the door directory.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr uint8_t HighestWall = 10; // wall 10 is the file Wall0

// A line of "cmenu.ans": " N: name Created By: creator".
struct WallListLine {
    uint8_t Wall = 0;
    std::string Name;    // CP437, as stored
    std::string Creator; // after the last " Created By: "; empty when there is none
};

// One entry of a wall file: from its From line up to the next entry's From line or the end.
struct WallEntrySpan {
    std::size_t Offset = 0;
    std::size_t Size = 0;
    std::string From; // the From line after "From: ", CP437
};

// A wall file read whole. Head is what stands before the first entry (banner or header line).
struct WallFileView {
    bool Exists = false;
    std::string Bytes;
    int64_t Modified = 0; // seconds since 1970
    std::size_t HeadSize = 0;
    std::vector<WallEntrySpan> Entries;
};

// The list's lines before its first Ctrl-Z; lines that do not start " N: " are left out.
std::vector<WallListLine> ReadWallList();
// The line of wall n as the chooser names it (wall 1 is the door's own); false when unlisted.
bool FindWallListLine(uint8_t wall, WallListLine& line);
// Reads wall n's file; the DOS error number (2 when it does not exist, View.Exists false).
int ReadWallFile(uint8_t wall, WallFileView& view);
// The entries of a wall file's bytes: an entry starts at a line beginning ESC "[37mFrom: ".
void SplitEntries(WallFileView& view);

// The list's bytes with wall n's line changed: every line of n dropped, and with a non-empty
// newText (without line end) the first one replaced by it. Every other byte stays, the part
// from the first Ctrl-Z on included. found tells whether the list had a line of n.
std::string RewriteWallList(std::string_view list, uint8_t wall, std::string_view newText,
                            bool& found);

// The walls lock of the door (its lock file, its lock call); held until ReleaseWallsLock. A lock
// file made here is given the door directory's owner; 5 when it could not be. Once it is held,
// the temporaries of killed runs are removed from the door directory.
int TakeWallsLock();
void ReleaseWallsLock();
// A temporary name in the directory of name, for this process: "SKW<pid>.TMP".
std::string TemporaryBeside(std::string_view name);
// Removes the temporaries "SKW<pid>.TMP" in dir whose process is gone: a run killed while
// replacing a file leaves its temporary behind. Called while holding the walls lock for the
// door directory, where no other run's temporary can be half made.
void RemoveStaleTemporaries(const std::string& dir);
// Puts bytes in place of name whole: a temporary file in the same directory, given name's owner,
// group and mode (a new file its directory's owner and group), committed, renamed over it. The
// DOS error number (5 when the owner cannot be given); name is unchanged on failure.
int ReplaceWholeFile(std::string_view name, std::string_view bytes);
// Reads a whole file into bytes; the DOS error number.
int ReadWholeFile(std::string_view name, std::string& bytes);
