// The wall game: the wall files and the wall list, the chooser both actions begin with, reading
// a wall, writing an entry on it, creating a wall and the hidden clear-wall menu.
//
//   names and bytes     the wall numbers' file names, the banner and the entry as written
//   the wall list       WallListFilter: "cmenu.ans" rewritten with one wall's line replaced
//   locking             WallsLock: every node changes the walls only while holding WALLS.LCK
//   chooser             ShowChooserHeader, RunWallChooser
//   reading             ChooseWallToRead
//   writing             ChooseWallToWrite, PickPaintColor, ComposeEntry, ReviewEntry,
//                       AskHandle, SaveEntry, AppendEntry, StartWallFile
//   creating            CreateWall
//   clearing            ClearWallMenu
//
// Several nodes run the door on one directory at once. An entry is built in memory and written
// with one write while its wall file is locked, so entries of two nodes never interleave. Whether
// a wall file is new (banner) or not, which number a new wall gets, and the rewrite of the list
// are decided while holding the lock of WALLS.LCK, which every node takes for these changes; a
// new wall number is claimed by creating its file exclusively.
#include "game/walls.h"
#include "door/callerinfo.h"
#include "door/exitchain.h"
#include "door/input.h"
#include "door/output.h"
#include "door/showfile.h"
#include "game/walls_internal.h"
#include "platform/files.h"
#include "platform/halt.h"
#include <array>
#include <string_view>

WallEntryState WallEntry;

namespace {

constexpr int DosFileExists = 80; // DosCreateNew: the name is taken
constexpr std::size_t SeparatorWidth = 52;

// ---------------------------------------------------------------------------------------------
// Names and bytes

char WallDigit(uint8_t wall) {
    return wall == 10 ? '0' : char('0' + wall);
}

// Opening a file for reading is how the game tests that a wall exists.
bool WallFileOpens(std::string_view name) {
    DosFile f;
    if (DosOpen(name, DosOpenMode::Read, f) != 0) return false;
    DosClose(f);
    return true;
}

std::string Sgr(char digit) {
    return std::string("\x1b[3") + digit + "m";
}

// The paints: key, SGR digit, banner line 2 digit, banner line 3 digit.
struct Paint {
    char Key, Digit, Banner2, Banner3;
};
constexpr std::array<Paint, 7> Paints{{
    {'R', '1', '7', '1'},
    {'G', '2', '7', '2'},
    {'Y', '3', '3', '3'},
    {'B', '4', '7', '2'},
    {'M', '5', '7', '5'},
    {'C', '6', '7', '2'},
    {'W', '7', '7', '7'},
}};

const Paint& PaintOf(char key) {
    for (const Paint& p : Paints)
        if (p.Key == key) return p;
    return Paints.back(); // white, the entry's start value
}

// Closes a file on every way out, a halt included.
struct FileGuard {
    DosFile& File;
    ~FileGuard() {
        if (File.Handle >= 0) DosClose(File);
    }
};

// ---------------------------------------------------------------------------------------------
// Locking

// Holds the lock every node takes before it tests, creates or changes a wall file or the list.
// In a directory where the lock file cannot be made the changes go on without it; the lock of
// the wall file itself still keeps appended entries whole.
struct WallsLock {
    DosFile File;
    WallsLock() {
        int e = DosOpen(WallLockFile, DosOpenMode::ReadWrite, File);
        if (e == 2) {
            e = DosCreateNew(WallLockFile, File);
            if (e == DosFileExists) e = DosOpen(WallLockFile, DosOpenMode::ReadWrite, File);
        }
        if (e != 0) {
            File = DosFile();
            return;
        }
        if (DosLock(File) != 0) {
            DosClose(File);
            File = DosFile();
        }
    }
    ~WallsLock() {
        if (File.Handle < 0) return;
        DosUnlock(File);
        DosClose(File);
    }
    WallsLock(const WallsLock&) = delete;
    WallsLock& operator=(const WallsLock&) = delete;
};

void WriteAll(DosFile& f, std::string_view bytes) {
    CheckIo(DosWrite(f, bytes.data(), bytes.size()));
}

// One piece of bytes at the end of a file, under the file's own lock.
void WriteLocked(DosFile& f, std::string_view bytes) {
    CheckIo(DosLock(f));
    const int e = DosWrite(f, bytes.data(), bytes.size());
    DosUnlock(f);
    CheckIo(e);
}

// ---------------------------------------------------------------------------------------------
// The wall list

// Puts wall's line into the list: the old list is read through the filter into a new file,
// which then replaces it. Called while holding the walls lock.
void AddToWallList(uint8_t wall, std::string_view line) {
    WallListFilter filter;
    WallListStart(filter, wall, line);

    DosFile out;
    CheckIo(DosCreate(WallListNewFile, out));
    FileGuard outGuard{out};
    std::string piece;
    DosFile in;
    if (DosOpen(WallListFile, DosOpenMode::Read, in) == 0) {
        FileGuard inGuard{in};
        std::string block(4096, '\0');
        for (;;) {
            std::size_t got = 0;
            CheckIo(DosRead(in, block.data(), block.size(), got));
            if (got == 0) break;
            piece.clear();
            WallListFeed(filter, std::string_view(block.data(), got), piece);
            WriteAll(out, piece);
        }
    }
    piece.clear();
    WallListFinish(filter, piece);
    WriteAll(out, piece);
    CheckIo(DosClose(out));
    // The list keeps the name it has, whatever its case; a new list gets it in capitals.
    CheckIo(DosRename(WallListNewFile, DosResolveName(WallListFile)));
}

void AllWallsUsed() {
    DoorWriteLn(0, 12, 0, "Sorry All Of the Wall's are used Up");
    DoorWriteLn(0, 12, 0, "Ask your SysOp if he can Delete One");
    DoorWriteLn(0, 15, 0, "-=Press Any Key to Contuine=-");
    DoorGetKey();
}

// The order in which CreateWall fills the wall numbers.
constexpr std::array<uint8_t, 9> CreateOrder{2, 3, 4, 5, 6, 7, 8, 9, 10};

uint8_t ReadChoice(const CharSet& keys) {
    for (;;) {
        const uint8_t key = UpCaseKey(DoorGetKey());
        if (keys.test(key)) return key;
    }
}

// Saves WallEntry on its wall: a wall file that does not exist yet is created and started with
// the banner; an existing one gets the entry appended.
void SaveEntry() {
    const std::string name = WallWriteName(WallEntry.SelectedWall);
    {
        WallsLock lock;
        DosFile& f = WallEntry.WallFile;
        FileGuard guard{f};
        bool fresh = !WallFileOpens(name);
        if (fresh) {
            const int e = DosCreateNew(name, f);
            if (e == DosFileExists)
                fresh = false; // there, though it could not be read
            else
                CheckIo(e);
        }
        if (!fresh) CheckIo(DosOpenAppend(name, f));
        if (fresh)
            StartWallFile();
        else
            AppendEntry();
        CheckIo(DosClose(f));
    }
    DoorClearScreen();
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

char PaintDigit(char paint) {
    return PaintOf(paint).Digit;
}

std::string BannerBytes(char paint) {
    const Paint& p = PaintOf(paint);
    return Sgr('3') + "_-_-_-_-_-_-_-_-_\r\n" + Sgr(p.Banner2) + "The Sko-Ri-V Wall\r\n" +
           Sgr(p.Banner3) + "-_-_-_-_-_-_-_-_-\r\n";
}

std::string EntryBytes() {
    const std::string paint = Sgr(PaintDigit(WallEntry.PaintColor));
    std::string bytes = Sgr('7') + "From: " + WallEntry.EntryFrom.str() + "\r\n";
    const int count = WallEntry.LineCount < 1    ? 1
                      : WallEntry.LineCount > 10 ? 10
                                                 : WallEntry.LineCount;
    for (int k = 0; k < count; ++k)
        bytes += paint + WallEntry.EntryLines[k].str() + "\r\n";
    bytes += paint + std::string(SeparatorWidth, '-') + "\r\n";
    return bytes;
}

// ---------------------------------------------------------------------------------------------
// WallListFilter

namespace {
enum ListState {
    LineStart = 0,
    InHead = 1,
    Copying = 2,
    Dropping = 3,
    AfterText = 4,
    CopyCr = 5,
    DropCr = 6
};
}

void WallListStart(WallListFilter& f, uint8_t wall, std::string_view newLine) {
    f = WallListFilter();
    f.Prefix = WallListPrefix(wall);
    f.NewLine = std::string(newLine) + "\r\n";
}

void WallListFeed(WallListFilter& f, std::string_view bytes, std::string& out) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char b = bytes[i];
        if (f.State == AfterText) { // after Ctrl-Z: kept as it is (a SAUCE record, say)
            out.append(bytes.substr(i));
            return;
        }
        if (b == 26) { // Ctrl-Z ends the text: the new line goes before it
            if (f.State == InHead && !f.Head.empty()) {
                out += f.Head;
                f.OpenLine = true;
            }
            f.Head.clear();
            if (!f.Replaced) {
                if (f.OpenLine) out += "\r\n";
                out += f.NewLine;
                f.Replaced = true;
                f.OpenLine = false;
            }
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
                f.OpenLine = false;
                f.State = b == '\r' ? CopyCr : LineStart;
                break;
            }
            f.Head += b;
            if (f.Head == f.Prefix) {
                if (!f.Replaced) {
                    out += f.NewLine;
                    f.Replaced = true;
                    f.OpenLine = false;
                }
                f.State = Dropping;
            } else if (f.Prefix.compare(0, f.Head.size(), f.Head) != 0) {
                out += f.Head;
                f.OpenLine = true;
                f.State = Copying;
            }
            break;
        case Copying:
            out += b;
            f.OpenLine = b != '\r' && b != '\n';
            if (b == '\r') f.State = CopyCr;
            if (b == '\n') f.State = LineStart;
            break;
        case Dropping:
            if (b == '\r') f.State = DropCr;
            if (b == '\n') f.State = LineStart;
            break;
        }
    }
}

void WallListFinish(WallListFilter& f, std::string& out) {
    if (f.State == InHead && !f.Head.empty()) {
        out += f.Head;
        f.OpenLine = true;
    }
    f.Head.clear();
    f.State = AfterText;
    if (f.Replaced) return;
    if (f.OpenLine) out += "\r\n";
    out += f.NewLine;
    f.Replaced = true;
}

// ---------------------------------------------------------------------------------------------
// The chooser

void ShowChooserHeader(ChooserVariant variant) {
    const std::string margin(18, ' ');
    DoorWriteLn(0, 12, 0, margin + std::string(44, '-'));
    DoorWrite(0, 12, 0, margin + "| ");
    DoorWrite(0, 11, 0, "As you walk down the road you see a Wall ");
    DoorWriteLn(0, 12, 0, "|");
    DoorWrite(0, 12, 0, margin + "| ");
    DoorWrite(0, 11, 0, "sectioned off into smaller walls. ");
    DoorWriteLn(0, 12, 0, "--------");
    DoorWrite(0, 12, 0, margin + "| ");
    DoorWrite(0, 11, 0,
              variant == ChooserVariant::Read ? "What wall would you like to Read? "
                                              : "What wall would you like to write to? ");
    DoorWriteLn(0, 12, 0, "|");
    DoorWriteLn(0, 12, 0, margin + std::string(variant == ChooserVariant::Read ? 37 : 40, '-'));
    DoorNewLine();
    DoorWriteLn(0, 10, 0, " 1: The Main Wall Created By: The Sko-Ri-V Wall");
}

// The keys 1 to 9 choose those walls; 0 chooses wall 10 (the file Wall0) once it exists.
uint8_t RunWallChooser(ChooserVariant variant) {
    DoorClearScreen();
    const bool tenExists = WallFileOpens(WallTestName(10));
    const CharSet keys = MakeCharSet(tenExists ? "0123456789" : "123456789");
    SetStopKeys(true, keys);
    ShowChooserHeader(variant);
    // A digit typed during the head has answered already: the list is not shown then.
    if (!(Keys.StopKeysOn && Keys.OutputStopped)) ShowFile(10, 0, 0, WallListFile, "");
    const uint8_t key = ReadChoice(keys);
    ClearStopKeys();
    return key == '0' ? 10 : uint8_t(key - '0');
}

// ---------------------------------------------------------------------------------------------
// Reading

void ChooseWallToRead() {
    const uint8_t wall = RunWallChooser(ChooserVariant::Read);
    const bool exists = WallFileOpens(WallTestName(wall));
    DoorClearScreen();
    if (!exists) {
        DoorWriteLn(0, 12, 0, "File is Missing or Wall Dosn't Exist");
        DoorWriteLn(0, 12, 0, "Notify Sysop Right Away If you didn't");
        DoorWriteLn(0, 12, 0, "Press the Wrong Key");
    } else {
        ShowFile(9, 2, 1, WallShowName(wall), "");
    }
    DoorWriteLn(0, 9, 0, "-=Press Any Key To Continue=-");
    DoorGetKey();
}

// ---------------------------------------------------------------------------------------------
// Writing

void ChooseWallToWrite() {
    WallEntry = WallEntryState();
    WallEntry.SelectedWall = RunWallChooser(ChooserVariant::Write);
    PickPaintColor();
}

void PickPaintColor() {
    DoorClearScreen();
    const CharSet keys = MakeCharSet("BCGMQRWY");
    SetStopKeys(true, keys);
    DoorWriteLn(0, 15, 0, "Pick a Color of Spray Paint:");
    DoorNewLine();
    DoorWriteLn(0, 15, 0, "R=Red G=Green Y=Yellow B=Blue");
    DoorWriteLn(0, 15, 0, "M=Magenta C=Cyan W=White Q=Quit");
    const uint8_t key = ReadChoice(keys);
    ClearStopKeys();
    if (key == 'Q') return;
    WallEntry.PaintColor = char(key);
    ComposeEntry();
}

// Up to ten lines; a blank line after the first ends the entry and is not part of it.
void ComposeEntry() {
    DoorNewLine();
    DoorWriteLn(0, 12, 0, "Enter a blank line to Quit");
    WallEntry.LineCount = 10;
    for (int k = 1; k <= 10; ++k) {
        DoorWrite(0, 7, 0, "Line " + std::to_string(k) + ":");
        const std::string line = CutText(DoorReadLine("", 0, 70), 70);
        if (k > 1 && line.empty()) {
            WallEntry.LineCount = uint8_t(k - 1);
            break;
        }
        WallEntry.EntryLines[k - 1] = line;
    }
    ReviewEntry();
}

void ReviewEntry() {
    const CharSet keys = MakeCharSet("ARS");
    for (;;) {
        DoorWrite(0, 15, 0, "Would you like to have a Handle(Y/N)? ");
        const std::string answer = CutText(DoorReadLine("", 1, 1), 1);
        if (answer == "N")
            WallEntry.EntryFrom = CallerInfo.UserName;
        else
            AskHandle();

        DoorClearScreen();
        for (int k = 0; k < WallEntry.LineCount; ++k)
            DoorWriteLn(0, 9, 0, WallEntry.EntryLines[k]);
        DoorWriteLn(0, 15, 0, "(S)ave (A)bort (R)edo");
        SetStopKeys(true, keys);
        DoorWrite(0, 15, 0, "Enter your choice: ");
        const uint8_t key = ReadChoice(keys);
        DoorWriteLn(0, 15, 0, std::string(1, char(key)));
        ClearStopKeys();

        if (key == 'S') {
            SaveEntry();
            return;
        }
        if (key == 'A') return;
        // R: the lines stay; the handle question and the preview come again.
    }
}

void AskHandle() {
    DoorNewLine();
    DoorWrite(0, 15, 0, "What Do you want to be called? ");
    WallEntry.EntryFrom = CutText(DoorReadLine("", 0, 20), 20);
}

void AppendEntry() {
    WriteLocked(WallEntry.WallFile, EntryBytes());
}

void StartWallFile() {
    WriteLocked(WallEntry.WallFile, BannerBytes(WallEntry.PaintColor) + EntryBytes());
}

// ---------------------------------------------------------------------------------------------
// Creating

// The caller's own wall in the first free number. The name is asked once some number is free;
// the number itself is claimed afterwards, under the lock, by creating its file exclusively, so
// a node that was faster takes the number and this one gets the next free one.
void CreateWall() {
    DoorClearScreen();
    bool anyFree = false;
    for (uint8_t wall : CreateOrder)
        if (!WallFileOpens(WallCreateName(wall))) {
            anyFree = true;
            break;
        }
    if (!anyFree) {
        AllWallsUsed();
        return;
    }

    DoorWrite(0, 14, 0, "Choose a name for your wall: ");
    const std::string name = CutText(DoorReadLine("", 0, 40), 40);
    const std::string text = name + " Created By: " + CallerInfo.UserName.str();

    uint8_t made = 0;
    {
        WallsLock lock;
        DosFile f;
        FileGuard guard{f};
        for (uint8_t wall : CreateOrder) {
            const std::string file = WallCreateName(wall);
            if (WallFileOpens(file)) continue;
            const int e = DosCreateNew(file, f);
            if (e == DosFileExists) continue;
            CheckIo(e);
            made = wall;
            break;
        }
        if (made != 0) {
            WriteAll(f, text + "\r\n");
            AddToWallList(made, WallListPrefix(made) + text);
            CheckIo(DosClose(f));
        }
    }
    if (made == 0) AllWallsUsed(); // the last numbers went to other nodes meanwhile
}

// ---------------------------------------------------------------------------------------------
// Clearing

void ClearWallMenu() {
    DoorClearScreen();
    const CharSet keys = MakeCharSet("CQR");
    SetStopKeys(true, keys);
    DoorWriteLn(0, 15, 0, "C:Clear the Wall");
    DoorWriteLn(0, 15, 0, "R:Return To Main Menu");
    DoorWriteLn(0, 15, 0, "Q:Quit To BBS");
    const uint8_t key = ReadChoice(keys);
    ClearStopKeys();
    if (key == 'R') return;
    if (key == 'C') DeleteIfExists("wall.ans");
    Halt(ExitNormal);
}
