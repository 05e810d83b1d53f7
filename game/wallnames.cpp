// The file names of the wall numbers and their list prefix, the walls lock, and the wall list's
// rewrite. Shared by the door and the sysop's wall tool, so it depends on nothing but the
// platform's files.
#include "game/wallstore.h"
#include "platform/files.h"

namespace {

char WallDigit(uint8_t wall) {
    return wall == 10 ? '0' : char('0' + wall);
}

} // namespace

std::string WallTestName(uint8_t wall) {
    return std::string("Wall") + WallDigit(wall) + ".skv";
}
std::string WallShowName(uint8_t wall) {
    return std::string("wall") + WallDigit(wall) + ".skv";
}
std::string WallWriteName(uint8_t wall) {
    return std::string("wall") + WallDigit(wall) + ".SKV";
}
std::string WallCreateName(uint8_t wall) {
    return std::string("Wall") + WallDigit(wall) + ".SKV";
}
std::string WallListPrefix(uint8_t wall) {
    return " " + std::to_string(wall) + ": ";
}

int LockWalls(DosFile& f, int (*lock)(DosFile&), bool& opened) {
    bool created = false;
    int e = DosOpenOrCreate(WallLockFile, DosOpenMode::ReadWrite, f, created, DosLinks::Refuse);
    opened = e == 0;
    if (e != 0) {
        f = DosFile();
        return e;
    }
    e = lock(f);
    if (e != 0) (void)DosClose(f); // the lock's error is told
    return e;
}

void UnlockWalls(DosFile& f) {
    if (f.Handle < 0) return;
    (void)DosUnlock(f); // the close lets go of the lock in any case
    (void)DosClose(f);  // nothing was written to the lock file
}

// ---------------------------------------------------------------------------------------------
// WallListFilter

using enum WallListState;

void WallListStart(WallListFilter& f, uint8_t wall, std::string_view newLine, WallListWay way) {
    f = WallListFilter();
    f.Prefix = WallListPrefix(wall);
    f.Way = way;
    f.NewLine = std::string(newLine);
    if (way == WallListWay::Add) f.NewLine += "\r\n";
}

// A copied line is held back until its line end, so that a Ctrl-Z inside it (the end of the
// text) can have the new line put before the cut line rather than into it.
void WallListFeed(WallListFilter& f, std::string_view bytes, std::string& out) {
    const bool add = f.Way == WallListWay::Add;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char b = bytes[i];
        if (f.State == AfterText) { // after Ctrl-Z: kept as it is (a SAUCE record, say)
            out.append(bytes.substr(i));
            return;
        }
        if (b == 26) { // Ctrl-Z ends the text: the new line goes after the last whole line
            if (!f.Replaced && add) {
                out += f.NewLine;
                f.Replaced = true;
            }
            if (f.State == Replacing) out += "\r\n"; // the replaced line had no line end
            if (f.State == InHead || f.State == Copying) out += f.Head; // the cut line, whole
            f.Head.clear();
            out += b;
            f.State = AfterText;
            continue;
        }
        if (f.State == CopyCr || f.State == DropCr) {
            const bool copy = f.State == CopyCr;
            f.State = LineStart;
            if (b == '\n') { // the LF of a CR LF line end
                if (copy) out += b;
                continue;
            }
        }
        if (f.State == LineStart) {
            f.Head.clear();
            f.State = InHead;
        }
        switch (f.State) {
        case InHead:
            if (b == '\r' || b == '\n') { // a line shorter than the prefix
                out += f.Head;
                out += b;
                f.Head.clear();
                f.State = b == '\r' ? CopyCr : LineStart;
                break;
            }
            f.Head += b;
            if (f.Head == f.Prefix) {
                f.Found = true;
                f.Head.clear();
                f.State = Dropping;
                if (!f.Replaced) {
                    out += f.NewLine;
                    f.Replaced = true;
                    if (!add && !f.NewLine.empty()) f.State = Replacing;
                }
            } else if (f.Prefix.compare(0, f.Head.size(), f.Head) != 0) {
                f.State = Copying;
            }
            break;
        case Copying:
            f.Head += b;
            if (b == '\r' || b == '\n') {
                out += f.Head;
                f.Head.clear();
                f.State = b == '\r' ? CopyCr : LineStart;
            }
            break;
        case Replacing:
            if (b == '\r' || b == '\n') {
                out += b;
                f.State = b == '\r' ? CopyCr : LineStart;
            }
            break;
        case Dropping:
            if (b == '\r') f.State = DropCr;
            if (b == '\n') f.State = LineStart;
            break;
        case LineStart: // each taken above, before the switch
        case AfterText:
        case CopyCr:
        case DropCr:
            break;
        }
    }
}

// A last line without its line end gets one before the new line.
void WallListFinish(WallListFilter& f, std::string& out) {
    const bool openLine = (f.State == InHead || f.State == Copying) && !f.Head.empty();
    out += f.Head;
    f.Head.clear();
    if (f.State == Replacing) out += "\r\n"; // the replaced line had no line end
    f.State = AfterText;
    if (f.Replaced || f.Way != WallListWay::Add) return;
    if (openLine) out += "\r\n";
    out += f.NewLine;
    f.Replaced = true;
}
