// The walls of a door directory for the sysop's tool.
//
//   the wall list       ReadWallList, FindWallListLine, RewriteWallList
//   wall files          ReadWallFile, SplitEntries
//   locking, replacing  TakeWallsLock, ReleaseWallsLock, ReplaceWholeFile, ReadWholeFile
//
// Every change the tool makes is made while holding the lock of the door's lock file, which the
// door takes before it tests, creates or appends to a wall file and before it rewrites the list;
// so a door saving at that moment waits, and then appends to the file the tool put in place.
#include "walltool/wallfiles.h"
#include "game/wallstore.h"
#include "platform/files.h"
#include "platform/filesync.h"
#include "platform/hostfiles.h"

namespace {

constexpr char CtrlZ = 26;
const std::string_view CreatedBy = " Created By: ";
const std::string_view FromLine = "\x1b[37mFrom: ";

DosFile WallsLockFile; // open and locked between TakeWallsLock and ReleaseWallsLock

// Where the line starting at pos ends (at its CR or LF) and where the next one starts. A line
// ends at CR, LF or CR LF.
void LineBounds(std::string_view text, std::size_t pos, std::size_t& end, std::size_t& next) {
    end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n')
        ++end;
    next = end;
    if (next < text.size() && text[next] == '\r') ++next;
    if (next < text.size() && text[next] == '\n' && (next == end || text[next - 1] == '\r')) ++next;
}

// The wall number of a list line " N: ...", with the offset of its name; 0 when it is not one.
uint8_t ListLineWall(std::string_view line, std::size_t& nameAt) {
    for (uint8_t wall = 1; wall <= HighestWall; ++wall) {
        const std::string prefix = WallListPrefix(wall);
        if (line.substr(0, prefix.size()) == prefix) {
            nameAt = prefix.size();
            return wall;
        }
    }
    return 0;
}

} // namespace

int ReadWholeFile(std::string_view name, std::string& bytes) {
    bytes.clear();
    DosFile f;
    if (const int e = DosOpen(name, DosOpenMode::Read, f, DosLinks::Refuse)) return e;
    std::string block(65536, '\0');
    int e = 0;
    for (;;) {
        std::size_t got = 0;
        e = DosRead(f, block.data(), block.size(), got);
        if (e != 0 || got == 0) break;
        bytes.append(block.data(), got);
    }
    (void)DosClose(f); // after a read: the read's result is what counts
    return e;
}

std::vector<WallListLine> ReadWallList() {
    std::vector<WallListLine> lines;
    std::string bytes;
    if (ReadWholeFile(WallListFile, bytes) != 0) return lines;
    const std::string_view text = std::string_view(bytes).substr(0, bytes.find(CtrlZ));
    for (std::size_t pos = 0, end = 0, next = 0; pos < text.size(); pos = next) {
        LineBounds(text, pos, end, next);
        const std::string_view line = text.substr(pos, end - pos);
        std::size_t nameAt = 0;
        WallListLine l;
        l.Wall = ListLineWall(line, nameAt);
        if (l.Wall == 0) continue;
        const std::string_view rest = line.substr(nameAt);
        const std::size_t by = rest.rfind(CreatedBy);
        l.Name = std::string(rest.substr(0, by));
        if (by != std::string_view::npos)
            l.Creator = std::string(rest.substr(by + CreatedBy.size()));
        lines.push_back(l);
    }
    return lines;
}

bool FindWallListLine(uint8_t wall, WallListLine& line) {
    if (wall == 1) {
        line = {1, "The Main Wall", "The Sko-Ri-V Wall"};
        return true;
    }
    for (const WallListLine& l : ReadWallList())
        if (l.Wall == wall) {
            line = l;
            return true;
        }
    return false;
}

void SplitEntries(WallFileView& view) {
    view.Entries.clear();
    const std::string_view text = view.Bytes;
    std::size_t end = 0, next = 0;
    for (std::size_t pos = 0; pos < text.size(); pos = next) {
        LineBounds(text, pos, end, next);
        if (text.substr(pos, FromLine.size()) != FromLine) continue;
        WallEntrySpan e;
        e.Offset = pos;
        e.From = std::string(text.substr(pos + FromLine.size(), end - pos - FromLine.size()));
        if (!view.Entries.empty()) view.Entries.back().Size = pos - view.Entries.back().Offset;
        view.Entries.push_back(e);
    }
    if (!view.Entries.empty()) view.Entries.back().Size = text.size() - view.Entries.back().Offset;
    view.HeadSize = view.Entries.empty() ? text.size() : view.Entries.front().Offset;
}

int ReadWallFile(uint8_t wall, WallFileView& view) {
    view = WallFileView();
    const std::string name = WallTestName(wall);
    DosFindInfo info;
    if (DosFindFirst(name, info) != 0 || info.IsDirectory) return DosFileNotFound;
    if (const int e = ReadWholeFile(name, view.Bytes)) return e;
    view.Exists = true;
    view.Modified = info.Modified;
    SplitEntries(view);
    return 0;
}

// The wall store's rewrite under skorwall's way, over the whole list at once.
std::string RewriteWallList(std::string_view list, uint8_t wall, std::string_view newText,
                            bool& found) {
    WallListFilter f;
    WallListStart(f, wall, newText, WallListWay::Change);
    std::string out;
    WallListFeed(f, list, out);
    WallListFinish(f, out);
    found = f.Found;
    return out;
}

// As the door takes it, but with a wait that has no bound: the sysop's command waits its turn.
// A lock file made here belongs to the door directory's owner, so the door can open it.
int TakeWallsLock() {
    DosFindInfo info;
    const bool fresh = DosFindFirst(WallLockFile, info) != 0;
    if (fresh && !DosCanGiveOwner(".")) return DosAccessDenied;
    bool opened = false;
    const int e = LockWalls(WallsLockFile, DosLock, opened);
    if (e != 0) return e;
    if (fresh) {
        if (const int given = DosGiveOwner(".", WallsLockFile)) {
            UnlockWalls(WallsLockFile);
            return given;
        }
    }
    RemoveStaleTemporaries(".");
    return 0;
}

void ReleaseWallsLock() {
    UnlockWalls(WallsLockFile);
}

std::string TemporaryBeside(std::string_view name) {
    return std::string(PathDirectoryPart(name)) + "SKW" + std::to_string(HostProcessId()) + ".TMP";
}

void RemoveStaleTemporaries(const std::string& dir) {
    for (const std::string& name : HostDirectoryNames(dir)) {
        // "SKW", the digits of a process id, ".TMP": as TemporaryBeside names them.
        constexpr std::size_t Head = 3, Tail = 4;
        if (name.size() <= Head + Tail || name.size() > Head + 9 + Tail ||
            name.compare(0, Head, "SKW") != 0 ||
            name.compare(name.size() - Tail, Tail, ".TMP") != 0)
            continue;
        long pid = 0;
        bool digits = true;
        for (std::size_t k = Head; k < name.size() - Tail; ++k) {
            digits = digits && name[k] >= '0' && name[k] <= '9';
            pid = pid * 10 + (name[k] - '0');
        }
        if (digits && !HostProcessRuns(pid)) (void)HostRemoveFile(dir + PathSeparator + name);
    }
}

int ReplaceWholeFile(std::string_view name, std::string_view bytes) {
    const std::string target = DosResolveName(name);
    ReplaceHow how;
    how.Temporary = TemporaryBeside(target);
    how.Owner = ReplaceOwner::OwnerAndMode;
    return ReplaceFileWhole(target, how,
                            [&](DosFile& f) { return DosWrite(f, bytes.data(), bytes.size()); });
}
