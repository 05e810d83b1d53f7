// Files of the host by their exact names, for the wall tool's site, on Windows.
//
// Owners and modes have no meaning of their own here: a file takes its directory's permissions
// when made. HostGiveOwner hands a replaced file's attributes (hidden, system, archive, not
// indexed) on to the file taking its place, and gives no owner; HostCanGiveOwner is always true.
// A link is a reparse point that stands for another name (a symbolic link, a junction).
#include "platform/hostfiles.h"
#include "platform/files.h"
#include "platform/win/wide.h"
#include "platform/win/winfiles.h"

#include <algorithm>

namespace {

// The attributes a file keeps when another takes its place. Read-only is not among them: a
// read-only file is never replaced (Windows refuses the move).
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                 FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

} // namespace

int HostGiveOwner(const std::string& like, int fd, bool withMode) {
    if (fd < 0) return DosBadHandle;
    if (!withMode) return 0;
    const DWORD attributes = GetFileAttributesW(WidePath(like).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0)
        return 0; // a new file, or one made in a directory: it keeps what it was made with
    const HANDLE h = LongToHandle(fd);
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
        return DosErrorFromWin32(GetLastError());
    basic.FileAttributes = (basic.FileAttributes & ~KeptAttributes) | (attributes & KeptAttributes);
    if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
    // Times of 0 are left as they are.
    basic.CreationTime.QuadPart = basic.LastAccessTime.QuadPart = 0;
    basic.LastWriteTime.QuadPart = basic.ChangeTime.QuadPart = 0;
    if (!SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic))
        return DosErrorFromWin32(GetLastError());
    return 0;
}

bool HostCanGiveOwner(const std::string&) {
    return true;
}

std::string HostReadFile(const std::string& path, std::size_t limit) {
    std::string bytes;
    DosFile f;
    if (DosOpen(path, DosOpenMode::Read, f, DosLinks::Refuse) != 0) return bytes;
    char block[65536];
    while (bytes.size() < limit) {
        std::size_t got = 0;
        if (DosRead(f, block, sizeof block, got) != 0 || got == 0) break;
        bytes.append(block, got);
    }
    (void)DosClose(f);
    return bytes.substr(0, std::min(limit, bytes.size()));
}

int HostRemoveFile(const std::string& path) {
    return DeleteFileW(WidePath(path).c_str()) ? 0 : DosErrorFromWin32(GetLastError());
}

int HostRenameFile(const std::string& from, const std::string& to) {
    return MoveReplacing(WidePath(from), WidePath(to));
}

bool HostIsDirectory(const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    return !path.empty() && LookFollowingLinks(WidePath(path), info) &&
           (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int HostMakeDirectory(const std::string& path) {
    return CreateDirectoryW(WidePath(path).c_str(), nullptr) ? 0
                                                             : DosErrorFromWin32(GetLastError());
}

long HostProcessId() {
    return long(GetCurrentProcessId());
}

// A process that has ended is gone, even while another program still holds a handle of it.
bool HostProcessRuns(long pid) {
    if (pid <= 0) return true; // no process of its own: never taken for a gone one
    HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!h) return GetLastError() != ERROR_INVALID_PARAMETER; // refused: it is there
    const bool runs = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return runs;
}

std::vector<std::string> HostDirectoryNames(const std::string& dir) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(WidePath(JoinPath(dir, "*")).c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        const std::string name = Utf8FromWide(found.cFileName);
        if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

bool HostOutputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}
