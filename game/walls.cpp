// The wall game: the wall files and the wall list, the chooser both actions begin with, reading
// a wall, writing an entry on it, creating a wall and the hidden clear-wall menu.
//
//   names and bytes     the banner and the entry as written (the wall numbers' file names are
//                       in game/wallnames.cpp)
//   the wall list       AddToWallList: "cmenu.ans" rewritten with one wall's line replaced (the
//                       rules are the wall store's WallListFilter, in game/wallnames.cpp)
//   locking             WallsLock: every node changes the walls only while holding WALLS.LCK;
//                       WaitForLock: a bounded wait for a lock another program holds
//   claims              FinishOpenClaim: a new wall's claim another node left unfinished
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
// new wall number is claimed by creating its file exclusively, after naming it in WALLS.CLM,
// so that a claim cut short by a kill or a full disk is found, and finished or undone, by the
// next node that takes the lock. An entry goes onto its wall whole or not at all. The walls,
// the list and the lock are opened only as regular files, never through a symbolic link.
#include "game/walls.h"
#include "door/callerinfo.h"
#include "door/errorfiles.h"
#include "door/exitcodes.h"
#include "door/fileops.h"
#include "door/input.h"
#include "door/output.h"
#include "door/showfile.h"
#include "door/status.h"
#include "game/walls_internal.h"
#include "game/wallstore.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/filesync.h"
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "platform/wait.h"
#include <array>
#include <string_view>

WallEntryState WallEntry;

namespace {

constexpr uint64_t LockWaitLimitMs = 30000; // then the wall is busy
constexpr unsigned LockRetryMs = 100;

// The order in which CreateWall fills the wall numbers.
constexpr std::array<uint8_t, 9> CreateOrder{2, 3, 4, 5, 6, 7, 8, 9, 10};
constexpr std::size_t SeparatorWidth = 52;

// ---------------------------------------------------------------------------------------------
// Names and bytes

// Opening a file for reading is how the game tests that a wall exists. A link in its place is
// refused, logged, and counts as a missing wall.
bool WallFileOpens(std::string_view name) {
    DosFile f;
    const int e = DosOpen(name, DosOpenMode::Read, f, DosLinks::Refuse);
    if (e == DosAccessDenied) LogDoorEvent("Wall File Refused: " + DosResolveName(name));
    if (e != 0) return false;
    (void)DosClose(f); // opened only to see that it opens
    return true;
}

// The list is shown unless a link (or anything else that will not open as a file) stands in
// its place; a missing list is shown as missing, as before.
bool WallListRefused() {
    DosFile f;
    const int e = DosOpen(WallListFile, DosOpenMode::Read, f, DosLinks::Refuse);
    if (e == 0) (void)DosClose(f); // opened only to see that it opens
    if (e != DosAccessDenied) return false;
    LogDoorEvent(std::string("Wall List Refused: ") + DosResolveName(WallListFile));
    return true;
}

std::string Sgr(char digit) {
    return std::string("\x1b[3") + digit + "m";
}

// Whether the list has a line of wall (one that starts " N: ") before its first Ctrl-Z, the
// lines ended by CR or LF. known is false when the list is there but cannot be read.
bool WallListed(uint8_t wall, bool& known) {
    known = true;
    DosFile f;
    const int opened = DosOpen(WallListFile, DosOpenMode::Read, f, DosLinks::Refuse);
    if (opened != 0) {
        known = opened == DosFileNotFound || opened == DosPathNotFound;
        return false;
    }
    DosFileGuard guard{f};
    const std::string prefix = WallListPrefix(wall);
    std::size_t matched = 0; // bytes of the line so far that match the prefix
    bool open = true;        // the line may still start with the prefix
    std::string block(4096, '\0');
    for (;;) {
        std::size_t got = 0;
        if (DosRead(f, block.data(), block.size(), got) != 0) {
            known = false;
            return false;
        }
        if (got == 0) return false;
        for (std::size_t i = 0; i < got; ++i) {
            const char b = block[i];
            if (b == 26) return false;
            if (b == '\r' || b == '\n') {
                matched = 0;
                open = true;
            } else if (open && b == prefix[matched]) {
                if (++matched == prefix.size()) return true;
            } else {
                open = false;
            }
        }
    }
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

// ---------------------------------------------------------------------------------------------
// Locking

// Takes f's lock, waiting up to LockWaitLimitMs while another node or program holds it: 0, or
// 33 when it is still held then. The wait looks at the clock, the carrier and the keyboard as a
// key wait does, so a lost carrier, a hang-up, Ctrl-Break or an end signal ends the door from
// here through the exit chain.
int WaitForLock(DosFile& f) {
    const uint64_t start = ClockMilliseconds();
    for (;;) {
        const int e = DosTryLock(f);
        if (e != DosLockViolation) return e;
        DoorTick();
        LocalKeyPressed();
        if (ClockMilliseconds() - start >= LockWaitLimitMs) return e;
        Delay(LockRetryMs);
    }
}

// Holds the lock every node takes before it tests, creates or changes a wall file or the list.
// In a directory where the lock file cannot be made the changes go on without it; the lock of
// the wall file itself still keeps appended entries whole. Busy: the lock stayed taken.
struct WallsLock {
    DosFile File;
    bool Busy = false;
    WallsLock() {
        bool opened = false;
        const int e = LockWalls(File, WaitForLock, opened);
        if (e == 0) return;
        if (!opened && e == DosAccessDenied)
            LogDoorEvent(std::string("Lock File Refused: ") + DosResolveName(WallLockFile));
        Busy = opened && e == DosLockViolation;
    }
    bool Held() const { return File.Handle >= 0; }
    ~WallsLock() { UnlockWalls(File); }
    WallsLock(const WallsLock&) = delete;
    WallsLock& operator=(const WallsLock&) = delete;
};

int WriteAll(DosFile& f, std::string_view bytes) {
    return DosWrite(f, bytes.data(), bytes.size());
}

// The entry in one piece at the end of the wall file, under the file's own lock; the banner
// first when the file is new or still empty (a first save cut short left it so). A write that
// fails is cut back off, so the wall holds only whole entries.
int WriteEntryLocked(DosFile& f, bool banner) {
    int e = WaitForLock(f);
    if (e != 0) return e;
    int64_t size = 0;
    e = DosFileSize(f, size);
    if (e == 0) {
        const std::string bytes =
            (banner || size == 0 ? BannerBytes(WallEntry.PaintColor) : "") + EntryBytes();
        e = DosWrite(f, bytes.data(), bytes.size());
        if (e != 0) (void)DosTruncate(f, size); // best effort: the write's error is told
    }
    (void)DosUnlock(f); // fails only without a handle, when the lock failed already
    return e;
}

// ---------------------------------------------------------------------------------------------
// The wall list

} // namespace

// Puts wall's line into the list: the old list is read through the filter into a new file,
// which then replaces it, committed to disk with its directory. Called while holding the walls
// lock. On an error the list is as it was and the new file gone. A link in the list's place is not
// read; the new list replaces it.
int AddToWallList(uint8_t wall, std::string_view line) {
    WallListFilter filter;
    WallListStart(filter, wall, line);

    // The list keeps the name it has, whatever its case; a new list gets it in capitals.
    ReplaceHow how;
    how.Temporary = DosResolveName(WallListNewFile);
    return ReplaceFileWhole(DosResolveName(WallListFile), how, [&](DosFile& out) {
        int e = 0;
        std::string piece;
        DosFile in;
        if (DosOpen(WallListFile, DosOpenMode::Read, in, DosLinks::Refuse) == 0) {
            DosFileGuard inGuard{in};
            std::string block(4096, '\0');
            while (e == 0) {
                std::size_t got = 0;
                e = DosRead(in, block.data(), block.size(), got);
                if (e != 0 || got == 0) break;
                piece.clear();
                WallListFeed(filter, std::string_view(block.data(), got), piece);
                e = WriteAll(out, piece);
            }
        }
        if (e != 0) return e;
        piece.clear();
        WallListFinish(filter, piece);
        return WriteAll(out, piece);
    });
}

namespace {

// ---------------------------------------------------------------------------------------------
// Claims

// Names the wall number being claimed, before its file is made.
int WriteClaim(uint8_t wall) {
    DosFile f;
    int e = DosCreate(WallClaimFile, f, 0644, DosLinks::Refuse);
    if (e != 0) return e;
    const std::string number = std::to_string(wall);
    e = WriteAll(f, number);
    const int closed = DosClose(f);
    return e != 0 ? e : closed;
}

// The claim's number, 0 when there is no claim or it names no wall that can be made.
uint8_t OpenClaim() {
    DosFile f;
    if (DosOpen(WallClaimFile, DosOpenMode::Read, f, DosLinks::Refuse) != 0) return 0;
    char text[3] = {};
    std::size_t got = 0;
    const int e = DosRead(f, text, sizeof text, got);
    (void)DosClose(f); // after a read: the read's result is what counts
    if (e != 0) return 0;
    const std::string number(text, got);
    for (uint8_t wall : CreateOrder)
        if (number == std::to_string(wall)) return wall;
    return 0;
}

// The first line of a claimed wall's file when it is there whole (with its line end).
bool ClaimedWallHeader(uint8_t wall, std::string& header) {
    DosFile f;
    if (DosOpen(WallCreateName(wall), DosOpenMode::Read, f, DosLinks::Refuse) != 0) return false;
    std::string bytes(256, '\0');
    std::size_t got = 0;
    const int e = DosRead(f, bytes.data(), bytes.size(), got);
    (void)DosClose(f); // after a read: the read's result is what counts
    if (e != 0) return false;
    const std::size_t end = std::string_view(bytes.data(), got).find("\r\n");
    if (end == std::string::npos) return false;
    header.assign(bytes.data(), end);
    return true;
}

// Takes back a claim: its wall file, a half-written list and the claim are removed (each as far
// as it goes: a claim left is finished or undone by the next node that takes the lock).
void UndoClaim(uint8_t wall) {
    (void)DosErase(WallCreateName(wall));
    (void)DosErase(WallListNewFile);
    (void)DosErase(WallClaimFile);
}

// Called while holding the walls lock. A claim that another node left (killed between making
// the wall file and rewriting the list, or stopped by a full disk) is finished when the wall
// file holds its whole first line, and undone otherwise, so that no wall goes unlisted and no
// number is lost. Finishing again after a kill in here does no harm: the list line is replaced.
void FinishOpenClaim() {
    const uint8_t wall = OpenClaim();
    if (wall == 0) {
        (void)DosErase(WallClaimFile); // none, or one that names nothing
        return;
    }
    std::string header;
    if (ClaimedWallHeader(wall, header)) {
        if (AddToWallList(wall, WallListPrefix(wall) + header) != 0) return; // kept for later
        (void)DosErase(WallClaimFile); // one left is finished again, which does no harm
        LogDoorEvent("Unfinished Claim Of Wall " + std::to_string(wall) + " Finished");
    } else {
        UndoClaim(wall);
        LogDoorEvent("Unfinished Claim Of Wall " + std::to_string(wall) + " Undone");
    }
}

// Tells the caller why nothing was written, and logs it.
void WallNotChanged(std::string_view what, std::string_view name, int error) {
    LogDoorEvent(std::string(what) + (name.empty() ? "" : " ") + std::string(name) + ": " +
                 (error == DosLockViolation ? std::string("Wall Busy") : ErrorText(error)));
    DoorNewLine();
    if (error == DosLockViolation) {
        DoorWriteLn({Black, LightRed, 0}, "The Wall is Busy Right Now, Try Again Later");
    } else {
        DoorWriteLn({Black, LightRed, 0}, "The Wall Could Not Be Written To");
        DoorWriteLn({Black, LightRed, 0}, "Notify Sysop Right Away");
    }
    DoorWriteLn({Black, White, 0}, "-=Press Any Key To Continue=-");
    DoorGetKey();
}

// The wall was taken off the list (by the sysop's tool, say) while the caller wrote on it; its
// number may be free again, so nothing is written.
void WallTakenDown(std::string_view name) {
    LogDoorEvent("Entry Not Saved On " + std::string(name) + ": Wall Taken Down");
    DoorNewLine();
    DoorWriteLn({Black, LightRed, 0}, "That Wall Was Taken Down, Your Entry Was Not Saved");
    DoorWriteLn({Black, White, 0}, "-=Press Any Key To Continue=-");
    DoorGetKey();
}

void AllWallsUsed() {
    DoorWriteLn({Black, LightRed, 0}, "Sorry All Of the Wall's are used Up");
    DoorWriteLn({Black, LightRed, 0}, "Ask your SysOp if he can Delete One");
    DoorWriteLn({Black, White, 0}, "-=Press Any Key to Contuine=-");
    DoorGetKey();
}

uint8_t ReadChoice(const CharSet& keys) {
    for (;;) {
        const uint8_t key = UpCaseKey(DoorGetKey());
        if (keys.test(key)) return key;
    }
}

// WallEntry onto the open wall file, or an error with nothing of it written.
int WriteEntry(const std::string& name) {
    DosFile& f = WallEntry.WallFile;
    DosFileGuard guard{f};
    bool fresh = false;
    int e = DosOpenOrCreate(name, DosOpenMode::Append, f, fresh, DosLinks::Refuse);
    if (e != 0) return e;
    e = fresh ? StartWallFile() : AppendEntry();
    const int closed = DosClose(f);
    return e != 0 ? e : closed;
}

// Saves WallEntry on its wall: a wall file that does not exist yet is created and started with
// the banner; an existing one gets the entry appended. When the wall stays busy or cannot be
// written the caller is told so and the entry is dropped; so it is when the wall was in the list
// when chosen and is no longer (its file would come back, unlisted, with the main wall's banner).
void SaveEntry() {
    const std::string name = WallWriteName(WallEntry.SelectedWall);
    int error = 0;
    bool takenDown = false;
    {
        WallsLock lock;
        if (lock.Busy) {
            error = DosLockViolation;
        } else {
            if (lock.Held()) FinishOpenClaim(); // never beside another node's claim
            bool known = false;
            takenDown = WallEntry.Listed && !WallListed(WallEntry.SelectedWall, known) && known;
            if (!takenDown) error = WriteEntry(name);
        }
    }
    if (takenDown) WallTakenDown(DosResolveName(name));
    if (error != 0) WallNotChanged("Entry Not Saved On", DosResolveName(name), error);
    DoorClearScreen();
}

} // namespace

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
// The chooser

void ShowChooserHeader(ChooserVariant variant) {
    const std::string margin(18, ' ');
    DoorWriteLn({Black, LightRed, 0}, margin + std::string(44, '-'));
    DoorWrite({Black, LightRed, 0}, margin + "| ");
    DoorWrite({Black, LightCyan, 0}, "As you walk down the road you see a Wall ");
    DoorWriteLn({Black, LightRed, 0}, "|");
    DoorWrite({Black, LightRed, 0}, margin + "| ");
    DoorWrite({Black, LightCyan, 0}, "sectioned off into smaller walls. ");
    DoorWriteLn({Black, LightRed, 0}, "--------");
    DoorWrite({Black, LightRed, 0}, margin + "| ");
    DoorWrite({Black, LightCyan, 0}, variant == ChooserVariant::Read
                                         ? "What wall would you like to Read? "
                                         : "What wall would you like to write to? ");
    DoorWriteLn({Black, LightRed, 0}, "|");
    DoorWriteLn({Black, LightRed, 0},
                margin + std::string(variant == ChooserVariant::Read ? 37 : 40, '-'));
    DoorNewLine();
    DoorWriteLn({Black, LightGreen, 0}, " 1: The Main Wall Created By: The Sko-Ri-V Wall");
}

// The keys 1 to 9 choose those walls; 0 chooses wall 10 (the file Wall0) once it exists.
uint8_t RunWallChooser(ChooserVariant variant) {
    DoorClearScreen();
    const bool tenExists = WallFileOpens(WallTestName(10));
    const CharSet keys = MakeCharSet(tenExists ? "0123456789" : "123456789");
    SetStopKeys(true, keys);
    ShowChooserHeader(variant);
    // A digit typed during the head has answered already: the list is not shown then.
    // The display opens the list again, refusing a link put in its place since the check.
    if (!(Keys.StopKeysOn && Keys.OutputStopped) && !WallListRefused()) {
        if (WallShowHook) WallShowHook();
        ShowFile(LightGreen, 0, 0, WallListFile, "", DosLinks::Refuse);
    }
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
        DoorWriteLn({Black, LightRed, 0}, "File is Missing or Wall Dosn't Exist");
        DoorWriteLn({Black, LightRed, 0}, "Notify Sysop Right Away If you didn't");
        DoorWriteLn({Black, LightRed, 0}, "Press the Wrong Key");
    } else {
        if (WallShowHook) WallShowHook();
        ShowFile(LightBlue, 2, Blue, WallShowName(wall), "", DosLinks::Refuse);
    }
    DoorWriteLn({Black, LightBlue, 0}, "-=Press Any Key To Continue=-");
    DoorGetKey();
}

// ---------------------------------------------------------------------------------------------
// Writing

void ChooseWallToWrite() {
    WallEntry = WallEntryState();
    WallEntry.SelectedWall = RunWallChooser(ChooserVariant::Write);
    bool known = false; // the main wall is the door's own and never taken down
    WallEntry.Listed = WallEntry.SelectedWall != 1 && WallListed(WallEntry.SelectedWall, known);
    PickPaintColor();
}

void PickPaintColor() {
    DoorClearScreen();
    const CharSet keys = MakeCharSet("BCGMQRWY");
    SetStopKeys(true, keys);
    DoorWriteLn({Black, White, 0}, "Pick a Color of Spray Paint:");
    DoorNewLine();
    DoorWriteLn({Black, White, 0}, "R=Red G=Green Y=Yellow B=Blue");
    DoorWriteLn({Black, White, 0}, "M=Magenta C=Cyan W=White Q=Quit");
    const uint8_t key = ReadChoice(keys);
    ClearStopKeys();
    if (key == 'Q') return;
    WallEntry.PaintColor = char(key);
    ComposeEntry();
}

// Up to ten lines; a blank line after the first ends the entry and is not part of it.
void ComposeEntry() {
    DoorNewLine();
    DoorWriteLn({Black, LightRed, 0}, "Enter a blank line to Quit");
    WallEntry.LineCount = 10;
    for (int k = 1; k <= 10; ++k) {
        DoorWrite({Black, LightGrey, 0}, "Line " + std::to_string(k) + ":");
        const std::string line = CutText(DoorReadLine("", ReadAnyText, 70), 70);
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
        DoorWrite({Black, White, 0}, "Would you like to have a Handle(Y/N)? ");
        const std::string answer = CutText(DoorReadLine("", ReadUpperCase, 1), 1);
        if (answer == "N")
            WallEntry.EntryFrom = CallerInfo.UserName;
        else
            AskHandle();

        DoorClearScreen();
        for (int k = 0; k < WallEntry.LineCount; ++k)
            DoorWriteLn({Black, LightBlue, 0}, WallEntry.EntryLines[k]);
        DoorWriteLn({Black, White, 0}, "(S)ave (A)bort (R)edo");
        SetStopKeys(true, keys);
        DoorWrite({Black, White, 0}, "Enter your choice: ");
        const uint8_t key = ReadChoice(keys);
        DoorWriteLn({Black, White, 0}, std::string(1, char(key)));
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
    DoorWrite({Black, White, 0}, "What Do you want to be called? ");
    WallEntry.EntryFrom = CutText(DoorReadLine("", ReadAnyText, 20), 20);
}

int AppendEntry() {
    return WriteEntryLocked(WallEntry.WallFile, false);
}

int StartWallFile() {
    return WriteEntryLocked(WallEntry.WallFile, true);
}

// ---------------------------------------------------------------------------------------------
// Creating

namespace {

// Claims the first free number for a wall called text: 0 and made set (0 when every number is
// taken), or an error with the claim undone. Called while holding the walls lock.
int ClaimWall(const std::string& text, uint8_t& made) {
    made = 0;
    DosFile f;
    DosFileGuard guard{f};
    for (uint8_t wall : CreateOrder) {
        const std::string file = WallCreateName(wall);
        if (WallFileOpens(file)) continue;
        int e = WriteClaim(wall);
        if (e == 0) e = DosCreateNew(file, f);
        if (e == DosFileExists) continue; // the next claim replaces this one
        if (e != 0) {
            (void)DosErase(WallClaimFile); // after the failure that is told
            return e;
        }
        made = wall;
        break;
    }
    if (made == 0) {
        (void)DosErase(WallClaimFile); // as far as it goes: the next node's lock settles one left
        return 0;
    }
    int e = WriteAll(f, text + "\r\n");
    const int closed = DosClose(f);
    if (e == 0) e = closed;
    if (e == 0 && WallClaimHook) WallClaimHook();
    if (e == 0) e = AddToWallList(made, WallListPrefix(made) + text);
    if (e == 0) e = DosErase(WallClaimFile);
    if (e != 0) UndoClaim(made);
    return e;
}

} // namespace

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

    DoorWrite({Black, Yellow, 0}, "Choose a name for your wall: ");
    const std::string name = CutText(DoorReadLine("", ReadAnyText, 40), 40);
    const std::string text = name + " Created By: " + CallerInfo.UserName.str();

    uint8_t made = 0;
    int error = 0;
    {
        WallsLock lock;
        if (lock.Busy) {
            error = DosLockViolation;
        } else {
            if (lock.Held()) FinishOpenClaim();
            error = ClaimWall(text, made);
        }
    }
    if (error != 0)
        WallNotChanged("Wall Not Created", made ? WallCreateName(made) : "", error);
    else if (made == 0)
        AllWallsUsed(); // the last numbers went to other nodes meanwhile
}

// ---------------------------------------------------------------------------------------------
// Clearing

void ClearWallMenu() {
    DoorClearScreen();
    const CharSet keys = MakeCharSet("CQR");
    SetStopKeys(true, keys);
    DoorWriteLn({Black, White, 0}, "C:Clear the Wall");
    DoorWriteLn({Black, White, 0}, "R:Return To Main Menu");
    DoorWriteLn({Black, White, 0}, "Q:Quit To BBS");
    const uint8_t key = ReadChoice(keys);
    ClearStopKeys();
    if (key == 'R') return;
    if (key == 'C') DeleteIfExists("wall.ans");
    Halt(ExitNormal);
}
