// The DOS file services that are the same on every host, over the host's own calls:
//
//   DosErrorFromErrno   the C library's errors as DOS error numbers
//   DosResolveName      a DOS name (any case) to the entry it names
//   DosOpenOrCreate     open, or create when missing, never over another node's new file
//   SetProgramPath      the program's own path, as it was started
//   Text...             text files read line by line through a buffer, as the run time did
//   DosWriteFailureText the words for a failed write
#include "platform/ascii.h"
#include "platform/files.h"
#include "platform/files_internal.h"

#include <algorithm>
#include <cerrno>

// Host errors that have a DOS counterpart get its number; everything else is "access denied",
// which is what DOS answered for most refusals.
int DosErrorFromErrno(int err) {
    switch (err) {
    case 0:
        return 0;
    case ENOENT:
        return DosFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return DosPathNotFound;
    case EMFILE:
    case ENFILE:
        return DosTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case ENOTEMPTY:
        return DosAccessDenied;
    case EBADF:
        return DosBadHandle;
    case ENOMEM:
        return DosInsufficientMemory;
    case EINVAL:
        return DosBadAccessCode;
    case EXDEV:
        return DosNotSameDevice;
    case EEXIST:
        return DosFileExists;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG:
        return IoDiskWriteError; // a full disk shows as a failed write
    case EROFS:
        return CriticalWriteProtected;
    case EIO:
        return CriticalHardwareFailure; // DosRead/DosWrite say read or write fault
    default:
        return DosAccessDenied;
    }
}

// The directory part is used as given; the last component is looked up without regard to
// ASCII case. Of several entries that differ only in case, the first in byte order is taken.
std::string DosResolveName(std::string_view name) {
    // "walls/" names the directory "walls": resolve it and keep the trailing separators.
    const std::string_view trailing = name.substr(WithoutTrailingSeparators(name).size());
    name.remove_suffix(trailing.size());

    const std::string_view directory = PathDirectoryPart(name);
    const std::string_view last = name.substr(directory.size());
    if (last.empty() || last == "." || last == ".." || name.find('\0') != std::string_view::npos)
        return std::string(name) + std::string(trailing);

    const std::string dirPath(directory);
    std::string entry;
    if (!FindEntryOfAnyCase(dirPath, last, entry)) entry = AsciiUpperText(std::string(last));
    return dirPath + entry + std::string(trailing);
}

// Every write lands at the end of the file, also when another node appends at the same time.
int DosOpenAppend(std::string_view name, DosFile& f, DosLinks links) {
    return DosOpen(name, DosOpenMode::Append, f, links);
}

int DosOpenOrCreate(std::string_view name, DosOpenMode mode, DosFile& f, bool& created,
                    DosLinks links) {
    created = false;
    int err = DosOpen(name, mode, f, links);
    if (err != DosFileNotFound) return err;
    err = DosCreateNew(name, f); // never through a link: an existing name is refused
    if (err == 0)
        created = true;
    else if (err == DosFileExists)
        err = DosOpen(name, mode, f, links);
    return err;
}

namespace {
std::string StartedAs; // absolute path the program was started by; set once by main
}

void SetProgramPath(std::string_view startedAs) {
    StartedAs.clear();
    if (PathDirectoryPart(startedAs).empty()) return;
    std::string path(startedAs);
    if (!IsAbsolutePath(path)) {
        std::string cwd;
        if (DosGetCurrentDir(cwd) != 0) return;
        path = cwd + PathSeparator + path;
    }
    StartedAs = path;
}

std::string DosProgramPath() {
    return StartedAs.empty() ? HostExecutablePath() : StartedAs;
}

// --- Text files ----------------------------------------------------------------------------

namespace {

constexpr char CarriageReturn = 13;
constexpr char LineFeed = 10;
constexpr char CtrlZ = 26;

// Makes the next byte available; at the end of the file (or after a read error) sets AtEnd.
int Fill(TextFile& t) {
    if (t.Position < t.Buffer.size() || t.AtEnd) return 0;
    t.Buffer.resize(t.BufferSize);
    std::size_t got = 0;
    const int e = DosRead(t.File, t.Buffer.data(), t.BufferSize, got);
    t.Buffer.resize(got);
    t.Position = 0;
    if (got == 0) t.AtEnd = true;
    return e;
}

} // namespace

int TextOpenRead(std::string_view name, TextFile& t, std::size_t bufferSize, DosLinks links) {
    t = TextFile();
    t.BufferSize = std::max<std::size_t>(1, bufferSize);
    return DosOpen(name, DosOpenMode::Read, t.File, links);
}

int TextReadLine(TextFile& t, std::string& line, std::size_t width) {
    line.clear();
    if (t.PendingError != 0) {
        const int e = t.PendingError;
        t.PendingError = 0;
        return e;
    }
    if (t.AtEnd) return 0;
    if (t.File.Handle < 0) return IoFileNotOpen;
    std::size_t scanned = 0; // bytes of this line looked at, kept or skipped
    for (;;) {
        // A line without an end (a file another program keeps growing) is not read forever:
        // after MaxTextLineBytes the line ends, and the rest is read as the next line.
        if (scanned >= MaxTextLineBytes) return 0;
        if (const int e = Fill(t)) return e;
        if (t.AtEnd) return 0;
        // Take the run of ordinary characters in the buffer at once.
        const char* begin = t.Buffer.data() + t.Position;
        const char* end =
            t.Buffer.data() + std::min(t.Buffer.size(), t.Position + (MaxTextLineBytes - scanned));
        const char* stop = begin;
        for (;;) { // CR, LF and Ctrl-Z are control characters; the search goes on past the others
            stop += BytesBeforeControl(stop, std::size_t(end - stop));
            if (stop == end || *stop == CarriageReturn || *stop == CtrlZ) break;
            if (*stop == LineFeed && t.AnyLineEnd) break;
            ++stop;
        }
        if (line.size() < width)
            line.append(begin, std::min<std::size_t>(stop - begin, width - line.size()));
        t.Position += std::size_t(stop - begin);
        scanned += std::size_t(stop - begin);
        if (stop == end) continue;
        if (*stop == CtrlZ) {
            t.AtEnd = true;
            return 0;
        }
        if (*stop == LineFeed) { // a LF alone, where any line end counts
            ++t.Position;
            return 0;
        }
        ++t.Position; // the CR, and one LF right after it
        if (const int e = Fill(t)) {
            t.PendingError = e; // this line is whole; the next read reports the failure
            return 0;
        }
        if (!t.AtEnd && t.Buffer[t.Position] == LineFeed) ++t.Position;
        return 0;
    }
}

bool TextEof(TextFile& t) {
    if (t.PendingError != 0) return false;
    if (t.File.Handle >= 0) t.PendingError = Fill(t);
    if (t.PendingError != 0) return false;
    return t.AtEnd || t.File.Handle < 0 ||
           (t.Position < t.Buffer.size() && t.Buffer[t.Position] == CtrlZ);
}

std::string_view TextBuffered(const TextFile& t) {
    if (t.PendingError != 0 || t.Position >= t.Buffer.size()) return {};
    return std::string_view(t.Buffer).substr(t.Position);
}

void TextTake(TextFile& t, std::size_t n) {
    t.Position = std::min(t.Buffer.size(), t.Position + n);
}

int TextClose(TextFile& t) {
    if (t.File.Handle < 0) return IoFileNotOpen;
    const int e = DosClose(t.File);
    t.AtEnd = true;
    return e;
}

// ---------------------------------------------------------------------------------------------

std::string DosWriteFailureText(int dosError) {
    switch (dosError) {
    case DosFileNotFound:
    case DosPathNotFound:
        return "its directory does not exist";
    case DosAccessDenied:
        return "access denied";
    case DosSharingViolation:
        return "another program holds it open";
    case IoDiskWriteError:
        return "the disk is full";
    case CriticalWriteProtected:
        return "the disk is write-protected";
    default:
        return "DOS error " + std::to_string(dosError);
    }
}
