#pragma once
// DOS file services on the host. Names are DOS names in a case-insensitive world: a name
// resolves to an existing entry of any case in its directory; a new file gets its name in
// capitals. Results are DOS error numbers (below); 0 is success.
#include "platform/paths.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// DOS error numbers, as the run-time error table names them.
constexpr int DosFileNotFound = 2;
constexpr int DosPathNotFound = 3;
constexpr int DosTooManyOpenFiles = 4;
constexpr int DosAccessDenied = 5;
constexpr int DosBadHandle = 6;
constexpr int DosInsufficientMemory = 8;
constexpr int DosBadAccessCode = 12;
constexpr int DosBadDrive = 15; // a drive letter with no drive (Windows)
constexpr int DosNotSameDevice = 17;
constexpr int DosNoMoreFiles = 18;
constexpr int DosSharingViolation = 32; // another program holds the file open (Windows)
constexpr int DosLockViolation = 33;
constexpr int DosFileExists = 80;
constexpr int IoReadPastEnd = 100;
constexpr int IoDiskWriteError = 101;
constexpr int IoFileNotOpen = 103;
constexpr int CriticalWriteProtected = 150;
constexpr int CriticalWriteFault = 160;
constexpr int CriticalReadFault = 161;
constexpr int CriticalHardwareFailure = 162;

// Why a file could not be written, in words for a one-line message: "access denied", "the disk
// is full", ...; "DOS error N" for a number without words of its own.
std::string DosWriteFailureText(int dosError);

[[nodiscard]] int DosErrorFromErrno(int err);
std::string DosResolveName(std::string_view name); // existing entry, else name in capitals

struct DosFile {
    int Handle = -1;
    bool operator==(const DosFile&) const = default;
};

// Only regular files open: a directory, a FIFO or a device in a file's place is refused at once
// with DosAccessDenied, without waiting for the other end of a FIFO.
// With DosLinks::Refuse a symbolic link in the name's place is not followed: the open fails
// with DosAccessDenied, so that a file the door writes or shows cannot be made to lead somewhere
// else.
enum class DosOpenMode { Read, Write, ReadWrite, Append }; // Append: write-only, at the end
enum class DosLinks { Follow, Refuse };
[[nodiscard]] int DosOpen(std::string_view name, DosOpenMode mode, DosFile& f,
                          DosLinks links = DosLinks::Follow);
[[nodiscard]] int DosCreate(std::string_view name, DosFile& f, unsigned permissions = 0644,
                            DosLinks links = DosLinks::Follow); // truncates
// DosCreateNew refuses a name that exists with DosFileExists.
[[nodiscard]] int DosCreateNew(std::string_view name, DosFile& f, unsigned permissions = 0644);
// A file of the door's own made afresh, never through a link: a regular file left under the
// name (a stale one) is removed first; a link, or anything else that is no regular file, is
// refused with DosAccessDenied and left where it is. The new file is created exclusively, so a
// link put there in between is refused too (DosFileExists).
[[nodiscard]] int DosCreateFresh(std::string_view name, DosFile& f, unsigned permissions = 0644);
// The name (of any case) is a symbolic link itself, wherever it leads or whether it leads nowhere.
bool DosIsLink(std::string_view name);
// Opens for writing at the end; DosFileNotFound if the file is missing.
[[nodiscard]] int DosOpenAppend(std::string_view name, DosFile& f,
                                DosLinks links = DosLinks::Follow);
// Opens an existing file, or creates it (for reading and writing) when it is missing; created
// says which. CreateNew never empties a file that another node created in between: that one is
// opened as it stands. A file that is there but refuses the opening (read-only, a directory in
// its place) is never created anew over its contents.
[[nodiscard]] int DosOpenOrCreate(std::string_view name, DosOpenMode mode, DosFile& f,
                                  bool& created, DosLinks links = DosLinks::Follow);
[[nodiscard]] int DosTruncate(DosFile& f, int64_t size); // cuts the file back to size bytes
[[nodiscard]] int DosRead(DosFile& f, void* buffer, std::size_t size, std::size_t& got);
[[nodiscard]] int DosWrite(DosFile& f, const void* buffer, std::size_t size);
[[nodiscard]] int DosSeek(DosFile& f, int64_t position);
[[nodiscard]] int DosFileSize(DosFile& f, int64_t& size);
[[nodiscard]] int DosClose(DosFile& f);
[[nodiscard]] int DosLock(DosFile& f); // exclusive lock of the whole file, waits for it
// The same lock without waiting: DosLockViolation while held.
[[nodiscard]] int DosTryLock(DosFile& f);
[[nodiscard]] int DosUnlock(DosFile& f);

// Closes the file on every way out of a scope, a halt included, unless it is closed already.
struct DosFileGuard {
    DosFile& File;
    ~DosFileGuard() {
        if (File.Handle >= 0) (void)DosClose(File); // a way out that failed already, or a halt
    }
};

struct DosFindInfo {
    std::string Name;
    int64_t Size = 0;
    bool IsDirectory = false;
    bool IsRegular = false; // a regular file: no directory, FIFO, device or socket
    int64_t Modified = 0;   // last change, seconds since 1970 (UTC)
};
// Any attribute, a directory too; info.Name is the entry's own name (no directory part).
// DosNoMoreFiles when there is no such entry, DosPathNotFound when its directory does not exist.
[[nodiscard]] int DosFindFirst(std::string_view name, DosFindInfo& info);
[[nodiscard]] int DosErase(std::string_view name);
// Replaces an existing target in one step (the host's rename), so a file being rewritten can
// be put in place whole; DOS itself refused an existing target.
[[nodiscard]] int DosRename(std::string_view from, std::string_view to);
[[nodiscard]] int DosGetCurrentDir(std::string& dir);
[[nodiscard]] int DosChangeDir(std::string_view dir);

std::string DosGetEnv(std::string_view name); // empty when unset
// Who owns a file (its user name, or the number of an owner without one; empty when there is no
// such file), and the user the program runs as: for a message about a file it cannot read.
std::string FileOwnerName(std::string_view name);
std::string ProcessUserName();
std::string DosProgramPath(); // the running program's own path
// The path the program was started by (argv[0]), as DOS passes it: a door started through a
// link in its door directory keeps its logs there. Without a directory part, the executable.
void SetProgramPath(std::string_view startedAs);

// Text files as the run time reads them: a line ends at CR, one LF right after a CR belongs to
// the line end, a Ctrl-Z ends the text. Read through a buffer of BufferSize bytes; only a
// regular file opens, and a link is refused or followed, as with DosOpen. With AnyLineEnd, a LF
// without a CR before it ends a line too (drop files that boards and scripts write with LF).
struct TextFile {
    bool operator==(const TextFile&) const = default;
    DosFile File;
    std::string Buffer;       // bytes read and not yet taken
    std::size_t Position = 0; // next byte in Buffer
    bool AtEnd = false;       // end of file or Ctrl-Z seen
    std::size_t BufferSize = 128;
    int PendingError = 0;    // a read error met by TextEof, returned by the next TextReadLine
    bool AnyLineEnd = false; // set by the reader after TextOpenRead
};
int TextOpenRead(std::string_view name, TextFile& t, std::size_t bufferSize = 128,
                 DosLinks links = DosLinks::Follow);
// A line read looks at no more than this many bytes; a longer line is read on as the next one.
inline constexpr std::size_t MaxTextLineBytes = 1 << 20;
// Reads the next line: up to width characters are kept, the rest of the line is skipped.
// At end of file the line is empty and the result still 0. A read error is returned once and
// ends the text; IoFileNotOpen when the file is not open.
int TextReadLine(TextFile& t, std::string& line, std::size_t width = 255);
bool TextEof(TextFile& t); // false while a read error waits for TextReadLine to return it
// The bytes read ahead into the buffer and not yet taken, for a reader that takes whole lines
// from it itself; TextTake then moves past n of them.
std::string_view TextBuffered(const TextFile& t);
void TextTake(TextFile& t, std::size_t n);
int TextClose(TextFile& t);

// Closes the text file on every way out of a scope, a halt included, unless it is closed already.
struct TextFileGuard {
    TextFile& Text;
    ~TextFileGuard() {
        if (Text.File.Handle >= 0) TextClose(Text);
    }
};
