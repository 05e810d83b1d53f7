// DOS file services on Windows.
//
//   DosErrorFromWin32   Win32 errors as DOS error numbers
//   FindEntryOfAnyCase  the entry's own name (the disk is blind to case already), for
//                       DosResolveName
//   DosOpen ... Unlock  handles by CreateFileW: always binary, shared for reading, writing and
//                       deleting as several nodes need, never inherited; locks are LockFileEx's
//   DosFindFirst ...    names: search, erase, rename, current directory
//   DosGetEnv ...       the environment, the executable's own path, owners
//
// A link here is a reparse point that stands for another name (a symbolic link, a junction):
// where DosLinks::Refuse is asked, the file is opened as the reparse point itself and refused
// with DosAccessDenied, as a POSIX host refuses a symbolic link.
#include "platform/files.h"
#include "platform/ascii.h"
#include "platform/files_internal.h"
#include "platform/win/wide.h"
#include "platform/win/winfiles.h"

#include <aclapi.h>
#include <algorithm>

namespace {

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A name the host cannot take as it stands: empty, cut short by a NUL byte, or with the
// wildcards that no Windows name holds (a search would take them for a pattern).
bool Unusable(const std::string& path) {
    return path.empty() || path.find_first_of(std::string_view("\0*?", 3)) != std::string::npos;
}

bool IsNameSurrogate(DWORD attributes, DWORD tag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag);
}

// The open handle is a link itself (opened with FILE_FLAG_OPEN_REPARSE_POINT).
bool HandleIsLink(HANDLE h) {
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag)) return false;
    return IsNameSurrogate(tag.FileAttributes, tag.ReparseTag);
}

int Win32Error() {
    return DosErrorFromWin32(GetLastError());
}

// Opens path for access. The disposition never empties a file (truncate asks for it after the
// checks), so a link or a directory refused in a file's place is left as it was.
int OpenPath(const std::string& path, DWORD access, DWORD disposition, DosFile& f, DosLinks links,
             bool truncate = false) {
    f.Handle = -1;
    if (Unusable(path)) return DosFileNotFound;
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    if (links == DosLinks::Refuse) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE h =
        CreateFileW(WidePath(path).c_str(), access, ShareAll, nullptr, disposition, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE) return Win32Error();
    // Only a file on a disk is a file: a directory (refused by CreateFileW already), a pipe or a
    // device (NUL, CON, COM1) would block or never end. They are refused as DOS refused a
    // directory, and so is a link where none is followed.
    BY_HANDLE_FILE_INFORMATION info{};
    const bool file = GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info) &&
                      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    const long value = HandleToLong(h);
    if (!file || value < 0 || (links == DosLinks::Refuse && HandleIsLink(h))) {
        CloseHandle(h);
        return DosAccessDenied;
    }
    f.Handle = int(value);
    if (truncate) {
        if (const int e = DosTruncate(f, 0)) {
            (void)DosClose(f);
            return e;
        }
    }
    return 0;
}

// Seconds since 1970 (UTC) of a FILETIME's 100-nanosecond ticks since 1601.
int64_t UnixSeconds(const FILETIME& t) {
    const int64_t ticks = int64_t((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    constexpr int64_t From1601To1970 = 116444736000000000LL;
    return (ticks - From1601To1970) / 10000000LL;
}

std::string UserNameOfSid(PSID sid) {
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameSize = 256;
    DWORD domainSize = 256;
    SID_NAME_USE use;
    if (!LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) return "";
    return Utf8FromWide(name);
}

} // namespace

int DosErrorFromWin32(DWORD error) {
    switch (error) {
    case ERROR_SUCCESS:
        return 0;
    case ERROR_FILE_NOT_FOUND:
        return DosFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_CANT_RESOLVE_FILENAME:
        return DosPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
        return DosTooManyOpenFiles;
    case ERROR_INVALID_HANDLE:
        return DosBadHandle;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return DosInsufficientMemory;
    case ERROR_INVALID_ACCESS:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
        return DosBadAccessCode;
    case ERROR_INVALID_DRIVE:
        return DosBadDrive;
    case ERROR_NOT_SAME_DEVICE:
        return DosNotSameDevice;
    case ERROR_NO_MORE_FILES:
        return DosNoMoreFiles;
    case ERROR_SHARING_VIOLATION:
        return DosSharingViolation;
    case ERROR_LOCK_VIOLATION:
        return DosLockViolation;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return DosFileExists;
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DISK_FULL:
        return IoDiskWriteError; // a full disk shows as a failed write
    case ERROR_WRITE_PROTECT:
        return CriticalWriteProtected;
    case ERROR_WRITE_FAULT:
        return CriticalWriteFault;
    case ERROR_READ_FAULT:
        return CriticalReadFault;
    case ERROR_GEN_FAILURE:
    case ERROR_IO_DEVICE:
    case ERROR_CRC:
        return CriticalHardwareFailure; // DosRead/DosWrite say read or write fault
    default:
        return DosAccessDenied;
    }
}

bool LookFollowingLinks(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info) {
    // No access asked for: a look is never refused by another program's share mode.
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool got = GetFileInformationByHandle(h, &info) != 0;
    if (got && GetFileType(h) != FILE_TYPE_DISK) info.dwFileAttributes |= FILE_ATTRIBUTE_DEVICE;
    const DWORD error = GetLastError();
    CloseHandle(h);
    SetLastError(error);
    return got;
}

bool IsLinkEntry(const std::wstring& path) {
    WIN32_FIND_DATAW found{};
    HANDLE search =
        FindFirstFileExW(path.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return IsNameSurrogate(found.dwFileAttributes, found.dwReserved0);
}

bool FindEntryOfAnyCase(const std::string& dir, std::string_view last, std::string& entry) {
    const std::string path = dir + std::string(last);
    if (Unusable(path)) return false;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileExW(WidePath(path).c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    entry = Utf8FromWide(found.cFileName);
    return true;
}

int DosOpen(std::string_view name, DosOpenMode mode, DosFile& f, DosLinks links) {
    // Append: the handle may only add at the end, so every write lands there, also when another
    // node appends at the same time.
    const DWORD access = mode == DosOpenMode::Read    ? GENERIC_READ
                         : mode == DosOpenMode::Write ? GENERIC_WRITE
                         : mode == DosOpenMode::ReadWrite
                             ? GENERIC_READ | GENERIC_WRITE
                             : FILE_APPEND_DATA | SYNCHRONIZE | FILE_READ_ATTRIBUTES;
    return OpenPath(DosResolveName(name), access, OPEN_EXISTING, f, links);
}

// Created files are open for reading and writing, as DOS created them. Windows has no mode bits
// to give: permissions are left to the directory's.
int DosCreate(std::string_view name, DosFile& f, unsigned, DosLinks links) {
    return OpenPath(DosResolveName(name), GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, f, links,
                    true);
}

// CREATE_NEW fails on any name that is there, a link too: nothing is made through one.
int DosCreateNew(std::string_view name, DosFile& f, unsigned) {
    return OpenPath(DosResolveName(name), GENERIC_READ | GENERIC_WRITE, CREATE_NEW, f,
                    DosLinks::Refuse);
}

int DosCreateFresh(std::string_view name, DosFile& f, unsigned permissions) {
    f.Handle = -1;
    const std::string path = DosResolveName(name);
    if (Unusable(path)) return DosFileNotFound;
    const std::wstring wide = WidePath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
            IsLinkEntry(wide))
            return DosAccessDenied;
        if (!DeleteFileW(wide.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND)
            return Win32Error();
    }
    return DosCreateNew(path, f, permissions);
}

bool DosIsLink(std::string_view name) {
    const std::string path = DosResolveName(name);
    return !Unusable(path) && IsLinkEntry(WidePath(path));
}

// Reads until size bytes or the end of the file; fewer bytes (even none) are not an error.
int DosRead(DosFile& f, void* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    if (f.Handle < 0) return DosBadHandle;
    auto* bytes = static_cast<char*>(buffer);
    while (got < size) {
        const DWORD want = DWORD(std::min<std::size_t>(size - got, 1u << 30));
        DWORD r = 0;
        if (!ReadFile(HandleOfDosFile(f), bytes + got, want, &r, nullptr)) {
            const DWORD error = GetLastError();
            if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) break;
            const int e = DosErrorFromWin32(error);
            return e == CriticalHardwareFailure ? CriticalReadFault : e;
        }
        if (r == 0) break;
        got += r;
    }
    return 0;
}

// Writes everything or fails; a write that cannot go on (a full disk) is a disk write error.
int DosWrite(DosFile& f, const void* buffer, std::size_t size) {
    if (f.Handle < 0) return DosBadHandle;
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const DWORD want = DWORD(std::min<std::size_t>(size - done, 1u << 30));
        DWORD r = 0;
        if (!WriteFile(HandleOfDosFile(f), bytes + done, want, &r, nullptr)) {
            const int e = Win32Error();
            return e == CriticalHardwareFailure ? CriticalWriteFault : e;
        }
        if (r == 0) return IoDiskWriteError;
        done += r;
    }
    return 0;
}

int DosSeek(DosFile& f, int64_t position) {
    if (f.Handle < 0) return DosBadHandle;
    LARGE_INTEGER to;
    to.QuadPart = position;
    return SetFilePointerEx(HandleOfDosFile(f), to, nullptr, FILE_BEGIN) ? 0 : Win32Error();
}

// The file's end moved to size; the position stays where it was, as ftruncate leaves it.
int DosTruncate(DosFile& f, int64_t size) {
    if (f.Handle < 0) return DosBadHandle;
    const HANDLE h = HandleOfDosFile(f);
    LARGE_INTEGER zero{};
    LARGE_INTEGER here{};
    LARGE_INTEGER end;
    end.QuadPart = size;
    if (!SetFilePointerEx(h, zero, &here, FILE_CURRENT)) return Win32Error();
    if (!SetFilePointerEx(h, end, nullptr, FILE_BEGIN) || !SetEndOfFile(h)) {
        const int e = Win32Error();
        SetFilePointerEx(h, here, nullptr, FILE_BEGIN);
        return e;
    }
    return SetFilePointerEx(h, here, nullptr, FILE_BEGIN) ? 0 : Win32Error();
}

int DosFileSize(DosFile& f, int64_t& size) {
    if (f.Handle < 0) return DosBadHandle;
    LARGE_INTEGER got{};
    if (!GetFileSizeEx(HandleOfDosFile(f), &got)) return Win32Error();
    size = got.QuadPart;
    return 0;
}

// The handle is given up even when the host reports an error on closing.
int DosClose(DosFile& f) {
    if (f.Handle < 0) return DosBadHandle;
    const HANDLE h = HandleOfDosFile(f);
    f.Handle = -1;
    return CloseHandle(h) ? 0 : Win32Error();
}

// LockFileEx locks belong to the handle: two handles of one process on one file exclude each
// other, as flock(2) locks do. The whole file is locked, every byte it may ever have; nothing is
// read or written through another handle of a locked file (the walls' lock file holds nothing).
namespace {
int LockWhole(DosFile& f, DWORD flags) {
    if (f.Handle < 0) return DosBadHandle;
    OVERLAPPED at{};
    if (LockFileEx(HandleOfDosFile(f), LOCKFILE_EXCLUSIVE_LOCK | flags, 0, MAXDWORD, MAXDWORD, &at))
        return 0;
    return Win32Error(); // held elsewhere: ERROR_LOCK_VIOLATION, DosLockViolation
}
} // namespace

int DosLock(DosFile& f) {
    return LockWhole(f, 0);
}

int DosTryLock(DosFile& f) {
    return LockWhole(f, LOCKFILE_FAIL_IMMEDIATELY);
}

// A file that was not locked through this handle is unlocked as it is, as flock(2) has it
// (Windows says not locked, Wine a lock violation).
int DosUnlock(DosFile& f) {
    if (f.Handle < 0) return DosBadHandle;
    OVERLAPPED at{};
    if (UnlockFileEx(HandleOfDosFile(f), 0, MAXDWORD, MAXDWORD, &at)) return 0;
    const DWORD error = GetLastError();
    return error == ERROR_NOT_LOCKED || error == ERROR_LOCK_VIOLATION ? 0
                                                                      : DosErrorFromWin32(error);
}

int DosFindFirst(std::string_view name, DosFindInfo& info) {
    const std::string path = DosResolveName(name);
    if (Unusable(path)) return DosNoMoreFiles;
    BY_HANDLE_FILE_INFORMATION found{};
    if (!LookFollowingLinks(WidePath(path), found)) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) {
            // DOS tells a missing file (no more files) from a missing directory.
            const std::string dir(PathDirectoryPart(path));
            BY_HANDLE_FILE_INFORMATION parent{};
            const bool dirThere = LookFollowingLinks(WidePath(dir.empty() ? "." : dir), parent) &&
                                  (parent.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            return dirThere ? DosNoMoreFiles : DosPathNotFound;
        }
        return DosPathNotFound;
    }
    const std::string_view entry = WithoutTrailingSeparators(path);
    info.Name = std::string(PathNamePart(entry));
    info.Size = int64_t((uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow);
    info.IsDirectory = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info.IsRegular =
        (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    info.Modified = UnixSeconds(found.ftLastWriteTime);
    return 0;
}

int DosErase(std::string_view name) {
    const std::string path = DosResolveName(name);
    if (Unusable(path)) return DosFileNotFound;
    return DeleteFileW(WidePath(path).c_str()) ? 0 : Win32Error();
}

int MoveReplacing(const std::wstring& from, const std::wstring& to) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        if (MoveFileExW(from.c_str(), to.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return 0;
        const DWORD error = GetLastError();
        const bool held = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
        if (!held || GetTickCount64() - start >= ReplaceRetryMilliseconds)
            return DosErrorFromWin32(error);
        Sleep(ReplaceRetrySleepMilliseconds);
    }
}

// Replaces an existing target, as the POSIX rename does; held open by another program, the
// target is tried again for a while.
int DosRename(std::string_view from, std::string_view to) {
    const std::string source = DosResolveName(from);
    const std::string target = DosResolveName(to);
    if (Unusable(source)) return DosFileNotFound;
    if (Unusable(target)) return DosPathNotFound;
    return MoveReplacing(WidePath(source), WidePath(target));
}

int DosGetCurrentDir(std::string& dir) {
    const DWORD size = GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return Win32Error();
    std::wstring wide(size, L'\0');
    const DWORD got = GetCurrentDirectoryW(size, wide.data());
    if (got == 0 || got >= size) return Win32Error();
    wide.resize(got);
    dir = Utf8FromWide(wide);
    return 0;
}

int DosChangeDir(std::string_view dir) {
    const std::string path = DosResolveName(dir);
    if (Unusable(path)) return DosPathNotFound;
    if (SetCurrentDirectoryW(WidePath(path).c_str())) return 0;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? DosPathNotFound : DosErrorFromWin32(error);
}

std::string DosGetEnv(std::string_view name) {
    const std::string key(name);
    if (Unusable(key)) return "";
    const std::wstring wide = WideFromUtf8(key);
    const DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
    if (size == 0) return "";
    std::wstring value(size, L'\0');
    const DWORD got = GetEnvironmentVariableW(wide.c_str(), value.data(), size);
    if (got == 0 || got >= size) return "";
    value.resize(got);
    return Utf8FromWide(value);
}

std::string HostExecutablePath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), DWORD(buffer.size()));
        if (n == 0) return "";
        if (n < buffer.size()) return Utf8FromWide(std::wstring_view(buffer.data(), n));
        buffer.resize(buffer.size() * 2);
    }
}

// ---------------------------------------------------------------------------------------------
// Owners: the account that owns the file, and the one the program runs as, for messages.

std::string FileOwnerName(std::string_view name) {
    const std::string path = DosResolveName(name);
    if (Unusable(path)) return "";
    const std::wstring wide = WidePath(path);
    if (GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) return "";
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::string user;
    if (GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner,
                              nullptr, nullptr, nullptr, &descriptor) == ERROR_SUCCESS)
        user = UserNameOfSid(owner);
    if (descriptor) LocalFree(descriptor);
    return user.empty() ? "an unknown user" : user;
}

std::string ProcessUserName() {
    wchar_t name[256];
    DWORD size = 256;
    if (!GetUserNameW(name, &size) || size == 0) return "an unknown user";
    return Utf8FromWide(std::wstring_view(name, size - 1));
}
