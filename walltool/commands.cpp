// The subcommands of skorwall.
//
//   looking             ListWalls, ShowWall
//   changing            RemoveEntry, RemoveWall, RenameWall: under the walls lock, files
//                       replaced whole
//   publishing          PublishHtml (the site), RenderPng (libansilove)
#include "walltool/commands.h"
#include "game/wallstore.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/filesync.h"
#include "walltool/wallfiles.h"
#include "walltool/wallrender.h"

#include <cstdio>

// Each subcommand reads the wall files afresh and passes back an exit code, using Fail to report
// and return in one step. The two that show walls gather their whole output in a string and print
// it last, so a failure on the way leaves standard output empty. The three that change walls take
// the lock before they read, since what they write back is built from what they read. Entries are
// found by the spans that ReadWallFile fills in, and those offsets fit only the bytes read with
// them.
WallToolState WallTool;

namespace {

std::string Utf8(std::string_view cp437) {
    std::string out;
    // One byte may become several in UTF-8, and the cast keeps bytes from 0x80 up at 128 to 255
    // where char is signed.
    for (const char c : cp437)
        AppendCodePage437Utf8(out, uint8_t(c));
    return out;
}

std::string WallText(uint8_t wall) {
    return "wall " + std::to_string(wall);
}

void Print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

std::string DosErrorText(int e) {
    return "DOS error " + std::to_string(e);
}

// Run as root, or as another user than the board's, skorwall would leave files the door can no
// longer write. A change whose files could not be given the owner they must have (that of the
// file replaced, or of the door directory) is refused before anything is written.
int CannotGiveOwner(std::string_view name) {
    return Fail(ExitFileError, "cannot give " + std::string(name) +
                                   " the owner it must have (run skorwall as the door "
                                   "directory's owner or as root)");
}

bool OwnerCanBeGiven(std::string_view name, int& code) {
    if (DosCanGiveOwner(name)) return true;
    code = CannotGiveOwner(DosResolveName(name));
    return false;
}

// Holds the walls lock for one change, on every way out of it. Code is the command's exit code
// when the lock could not be taken.
struct LockHold {
    int Error = TakeWallsLock();
    int Code = Error == 0 ? int(ExitDone)
               : Error == DosAccessDenied && !DosCanGiveOwner(".")
                   ? CannotGiveOwner(WallLockFile)
                   : Fail(ExitFileError, "cannot lock the walls: " + DosErrorText(Error));
    ~LockHold() {
        if (Error == 0) ReleaseWallsLock();
    }
};

// The wall named on the command line: its file read whole; fails when it does not exist.
int OpenWall(uint8_t wall, WallFileView& view) {
    const int e = ReadWallFile(wall, view);
    if (e == 2) return Fail(ExitNoSuchThing, WallText(wall) + " does not exist");
    if (e != 0)
        return Fail(ExitFileError, "cannot read " + WallText(wall) + ": " + DosErrorText(e));
    return ExitDone;
}

// CP437 text as UTF-8, padded with blanks to width characters.
std::string Padded(const std::string& cp437, std::size_t width) {
    std::string out = Utf8(cp437);
    // Counts the CP437 bytes, one per column, because the UTF-8 text may be longer than it looks.
    // A 13-byte name at width 40 gets 27 blanks; a longer one is not cut.
    for (std::size_t n = cp437.size(); n < width; ++n)
        out += ' ';
    return out;
}

} // namespace

int Fail(int code, std::string_view text) {
    // The precision bounds the text, as a string_view need not end in a zero byte.
    std::fprintf(stderr, "skorwall: %.*s\n", int(text.size()), text.data());
    return code;
}

// ---------------------------------------------------------------------------------------------
// Looking

// A wall that cannot be read (a link in its place, a file this user may not read) is left out
// with a line on standard error; the others are listed, and the exit code tells of it.
int ListWalls() {
    int code = ExitDone;
    std::string out = " N  " + Padded("NAME", WallNameWidth) + "  " + Padded("CREATOR", 35) +
                      "  ENTRIES      BYTES  CHANGED (UTC)\n";
    for (uint8_t wall = 1; wall <= HighestWall; ++wall) {
        WallFileView view;
        const int e = ReadWallFile(wall, view);
        if (e == 2) continue;
        if (e != 0) {
            code = Fail(ExitFileError, "cannot read " + WallText(wall) + ": " + DosErrorText(e));
            continue;
        }
        WallListLine line;
        if (!FindWallListLine(wall, line)) line.Name = "(not in the list)";
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, "  %7zu  %9zu  ", view.Entries.size(),
                      view.Bytes.size());
        char number[8];
        std::snprintf(number, sizeof number, "%2d  ", wall);
        out += number + Padded(line.Name, WallNameWidth) + "  " + Padded(line.Creator, 35) +
               numbers + UtcMinuteText(view.Modified) + "\n";
    }
    Print(out);
    return code;
}

int ShowWall(uint8_t wall) {
    WallFileView view;
    if (const int code = OpenWall(wall, view)) return code;
    WallListLine line;
    std::string out;
    if (FindWallListLine(wall, line))
        out += "Wall " + std::to_string(wall) + ": " + Utf8(line.Name) + " (created by " +
               Utf8(line.Creator) + ")\n";
    else
        out += "Wall " + std::to_string(wall) + " (not in the list)\n";
    WallPicture picture;
    // HeadSize counts the bytes before the first entry, or the whole file when it has no entries.
    if (view.HeadSize > 0) {
        RenderAnsi(WallStartColour, std::string_view(view.Bytes).substr(0, view.HeadSize), picture);
        out += PictureToTerminal(picture, WallTool.Colour);
    }
    for (std::size_t k = 0; k < view.Entries.size(); ++k) {
        const WallEntrySpan& e = view.Entries[k];
        const std::string label = "Entry " + std::to_string(k + 1) + " of " +
                                  std::to_string(view.Entries.size()) + ", written by " +
                                  Utf8(e.From);
        // Inverse video sets the label apart; the leading 0 first drops whatever colour the text
        // above left on.
        out += WallTool.Colour ? "\x1b[0;7m" + label + "\x1b[0m\n" : label + "\n";
        RenderAnsi(WallStartColour, std::string_view(view.Bytes).substr(e.Offset, e.Size), picture);
        out += PictureToTerminal(picture, WallTool.Colour);
    }
    Print(out);
    return ExitDone;
}

// ---------------------------------------------------------------------------------------------
// Changing

int RemoveEntry(uint8_t wall, std::size_t entry) {
    LockHold lock;
    if (lock.Error != 0) return lock.Code;
    WallFileView view;
    if (const int code = OpenWall(wall, view)) return code;
    if (entry < 1 || entry > view.Entries.size())
        return Fail(ExitNoSuchThing, WallText(wall) + " has no entry " + std::to_string(entry) +
                                         " (it has " + std::to_string(view.Entries.size()) + ")");
    int code = ExitDone;
    if (!OwnerCanBeGiven(WallTestName(wall), code)) return code;
    const WallEntrySpan& e = view.Entries[entry - 1];
    const std::string bytes = view.Bytes.substr(0, e.Offset) + view.Bytes.substr(e.Offset + e.Size);
    if (const int err = ReplaceWholeFile(WallTestName(wall), bytes))
        return Fail(ExitFileError, "cannot rewrite " + WallText(wall) + ": " + DosErrorText(err));
    return ExitDone;
}

// The line in the list goes, and so does the file, so the door's next new wall takes the number.
// A line whose file was deleted by hand goes as well, and a file that no line names.
int RemoveWall(uint8_t wall) {
    LockHold lock;
    if (lock.Error != 0) return lock.Code;
    WallFileView view;
    const int read = ReadWallFile(wall, view);
    if (read != 0 && read != 2)
        return Fail(ExitFileError, "cannot read " + WallText(wall) + ": " + DosErrorText(read));
    std::string list;
    const bool haveList = ReadWholeFile(WallListFile, list) == 0;
    bool found = false;
    const std::string rewritten = haveList ? RewriteWallList(list, wall, "", found) : "";
    if (!view.Exists && !found) return Fail(ExitNoSuchThing, WallText(wall) + " does not exist");
    int code = ExitDone;
    if (found && !OwnerCanBeGiven(WallListFile, code)) return code;
    // The list first: a run cut short between the two steps leaves a wall file that no line
    // names, which the door leaves alone and a second remove-wall takes away, and never a line
    // whose file is gone, on which a caller's entry would start a new wall under the main
    // wall's banner.
    if (found) {
        if (const int e = ReplaceWholeFile(WallListFile, rewritten))
            return Fail(ExitFileError, "cannot rewrite the wall list: " + DosErrorText(e));
    }
    if (view.Exists) {
        if (const int e = DosErase(WallTestName(wall)))
            return Fail(ExitFileError,
                        (found ? "took " + WallText(wall) + " off the list but " : "") +
                            "cannot remove " + WallText(wall) + ": " + DosErrorText(e));
    }
    return ExitDone;
}

// The list line gets the new name; so does the wall's header line when it has one.
int RenameWall(uint8_t wall, std::string_view name) {
    if (wall == 1) return Fail(ExitNoSuchThing, "wall 1 is the door's own; its name is fixed");
    const std::string newName(name);
    LockHold lock;
    if (lock.Error != 0) return lock.Code;
    WallFileView view;
    if (const int code = OpenWall(wall, view)) return code;
    WallListLine line;
    if (!FindWallListLine(wall, line))
        return Fail(ExitNoSuchThing, WallText(wall) + " is not in the wall list");
    std::string list;
    if (const int e = ReadWholeFile(WallListFile, list))
        return Fail(ExitFileError, "cannot read the wall list: " + DosErrorText(e));
    const std::string oldHeader = line.Name + " Created By: " + line.Creator;
    const std::string newHeader = newName + " Created By: " + line.Creator;
    bool found = false;
    const std::string rewritten =
        RewriteWallList(list, wall, WallListPrefix(wall) + newHeader, found);
    // The header line the door wrote when it made the wall, if the file still starts with it.
    const std::string_view bytes = view.Bytes;
    const bool headed =
        bytes.substr(0, oldHeader.size()) == oldHeader && bytes.substr(oldHeader.size(), 1) == "\r";
    int code = ExitDone;
    if (headed && !OwnerCanBeGiven(WallTestName(wall), code)) return code;
    if (!OwnerCanBeGiven(WallListFile, code)) return code;
    if (headed) {
        const std::string file = newHeader + view.Bytes.substr(oldHeader.size());
        if (const int e = ReplaceWholeFile(WallTestName(wall), file))
            return Fail(ExitFileError, "cannot rewrite " + WallText(wall) + ": " + DosErrorText(e));
    }
    if (const int e = ReplaceWholeFile(WallListFile, rewritten))
        return Fail(ExitFileError, "cannot rewrite the wall list: " + DosErrorText(e));
    return ExitDone;
}
