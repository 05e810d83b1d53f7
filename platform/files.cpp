// DOS file services on a POSIX host.
//
//   FindEntryOfAnyCase  a name of any case on a case-sensitive disk, for DosResolveName
//   DosOpen ... Unlock  handles: every descriptor is close-on-exec; locks are flock(2) locks
//   DosFindFirst ...    names: search, erase, rename, current directory
//   DosGetEnv ...       the environment and the executable's own path
//
// What is the same on every host (the error map, name resolution, open-or-create, the program's
// path, text files) is platform/fileservices.cpp's.
#include "platform/files.h"
#include "platform/ascii.h"
#include "platform/files_internal.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A host "no such entry": DOS tells a missing file (2) from a missing directory (3).
int MissingError(const std::string& path) {
    return IsDirectory(std::string(PathDirectoryPart(path))) ? DosFileNotFound : DosPathNotFound;
}

int ErrorForPath(int err, const std::string& path) {
    return err == ENOENT ? MissingError(path) : DosErrorFromErrno(err);
}

// A name the host cannot take as it stands: empty, or cut short by a NUL byte.
bool Unusable(const std::string& path) {
    return path.empty() || path.find('\0') != std::string::npos;
}

int OpenPath(const std::string& path, int flags, unsigned permissions, DosFile& f,
             DosLinks links = DosLinks::Follow) {
    f.Handle = -1;
    if (Unusable(path)) return DosFileNotFound;
    if (links == DosLinks::Refuse) flags |= O_NOFOLLOW;
    // Opened without blocking, so that a FIFO in a file's place cannot hold the door in open(2).
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode_t(permissions));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ELOOP && links == DosLinks::Refuse) return DosAccessDenied; // a link
        return ErrorForPath(errno, path);
    }
    // Only a regular file is a file: a directory would fail every read, a FIFO or a device
    // (/dev/zero) would block or never end. They are refused as DOS refused a directory.
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return DosAccessDenied;
    }
    const int status = ::fcntl(fd, F_GETFL);
    if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
    f.Handle = fd;
    return 0;
}

} // namespace

bool FindEntryOfAnyCase(const std::string& dir, std::string_view last, std::string& entry) {
    struct stat st;
    if (::lstat((dir + std::string(last)).c_str(), &st) == 0) {
        entry.assign(last);
        return true;
    }
    bool found = false;
    if (DIR* d = ::opendir(dir.empty() ? "." : dir.c_str())) {
        while (const dirent* e = ::readdir(d)) {
            const std::string_view name(e->d_name);
            if (EqualIgnoringAsciiCase(name, last) && (!found || name < entry)) {
                entry.assign(name);
                found = true;
            }
        }
        ::closedir(d);
    }
    return found;
}

int DosOpen(std::string_view name, DosOpenMode mode, DosFile& f, DosLinks links) {
    const int flags = mode == DosOpenMode::Read        ? O_RDONLY
                      : mode == DosOpenMode::Write     ? O_WRONLY
                      : mode == DosOpenMode::ReadWrite ? O_RDWR
                                                       : O_WRONLY | O_APPEND;
    return OpenPath(DosResolveName(name), flags, 0, f, links);
}

// Created files are open for reading and writing, as DOS created them.
int DosCreate(std::string_view name, DosFile& f, unsigned permissions, DosLinks links) {
    return OpenPath(DosResolveName(name), O_RDWR | O_CREAT | O_TRUNC, permissions, f, links);
}

int DosCreateNew(std::string_view name, DosFile& f, unsigned permissions) {
    return OpenPath(DosResolveName(name), O_RDWR | O_CREAT | O_EXCL, permissions, f);
}

int DosCreateFresh(std::string_view name, DosFile& f, unsigned permissions) {
    f.Handle = -1;
    const std::string path = DosResolveName(name);
    if (Unusable(path)) return DosFileNotFound;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return DosAccessDenied;
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return ErrorForPath(errno, path);
    }
    return OpenPath(path, O_RDWR | O_CREAT | O_EXCL, permissions, f, DosLinks::Refuse);
}

bool DosIsLink(std::string_view name) {
    const std::string path = DosResolveName(name);
    struct stat st;
    return !Unusable(path) && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Reads until size bytes or the end of the file; fewer bytes (even none) are not an error.
int DosRead(DosFile& f, void* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    if (f.Handle < 0) return DosBadHandle;
    auto* bytes = static_cast<char*>(buffer);
    while (got < size) {
        const ssize_t r = ::read(f.Handle, bytes + got, size - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            if (errno == EIO) return CriticalReadFault;
            // A handle open for writing only: DOS refused the read as access denied.
            if (errno == EBADF && ::fcntl(f.Handle, F_GETFL) >= 0) return DosAccessDenied;
            return DosErrorFromErrno(errno);
        }
        if (r == 0) break;
        got += std::size_t(r);
    }
    return 0;
}

// Writes everything or fails; a write that cannot go on (a full disk) is a disk write error.
int DosWrite(DosFile& f, const void* buffer, std::size_t size) {
    if (f.Handle < 0) return DosBadHandle;
    const auto* bytes = static_cast<const char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t r = ::write(f.Handle, bytes + done, size - done);
        if (r < 0) {
            if (errno == EINTR) continue;
            if (errno == EIO) return CriticalWriteFault;
            // A handle open for reading only: DOS refused the write as access denied.
            if (errno == EBADF && ::fcntl(f.Handle, F_GETFL) >= 0) return DosAccessDenied;
            return DosErrorFromErrno(errno);
        }
        if (r == 0) return IoDiskWriteError;
        done += std::size_t(r);
    }
    return 0;
}

int DosSeek(DosFile& f, int64_t position) {
    if (f.Handle < 0) return DosBadHandle;
    return ::lseek(f.Handle, off_t(position), SEEK_SET) < 0 ? DosErrorFromErrno(errno) : 0;
}

int DosTruncate(DosFile& f, int64_t size) {
    if (f.Handle < 0) return DosBadHandle;
    while (::ftruncate(f.Handle, off_t(size)) != 0) {
        if (errno != EINTR) return DosErrorFromErrno(errno);
    }
    return 0;
}

int DosFileSize(DosFile& f, int64_t& size) {
    struct stat st;
    if (f.Handle < 0) return DosBadHandle;
    if (::fstat(f.Handle, &st) != 0) return DosErrorFromErrno(errno);
    size = st.st_size;
    return 0;
}

// The handle is given up even when the host reports an error on closing.
int DosClose(DosFile& f) {
    if (f.Handle < 0) return DosBadHandle;
    const int r = ::close(f.Handle);
    f.Handle = -1;
    if (r != 0 && errno != EINTR)
        return errno == EIO ? CriticalWriteFault : DosErrorFromErrno(errno);
    return 0;
}

// flock(2) locks belong to the open file, not the process: two handles of one process on one
// file exclude each other, and closing some other handle of that file keeps the lock.
int DosLock(DosFile& f) {
    if (f.Handle < 0) return DosBadHandle;
    while (::flock(f.Handle, LOCK_EX) != 0) {
        if (errno != EINTR) return DosErrorFromErrno(errno);
    }
    return 0;
}

int DosTryLock(DosFile& f) {
    if (f.Handle < 0) return DosBadHandle;
    while (::flock(f.Handle, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return DosLockViolation;
        if (errno != EINTR) return DosErrorFromErrno(errno);
    }
    return 0;
}

int DosUnlock(DosFile& f) {
    if (f.Handle < 0) return DosBadHandle;
    return ::flock(f.Handle, LOCK_UN) == 0 ? 0 : DosErrorFromErrno(errno);
}

int DosFindFirst(std::string_view name, DosFindInfo& info) {
    const std::string path = DosResolveName(name);
    if (Unusable(path)) return DosNoMoreFiles;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOTDIR || MissingError(path) == DosPathNotFound) return DosPathNotFound;
        return DosNoMoreFiles;
    }
    std::string_view entry(path);
    while (entry.size() > 1 && entry.back() == '/')
        entry.remove_suffix(1);
    info.Name = std::string(entry.substr(PathDirectoryPart(entry).size()));
    info.Size = st.st_size;
    info.IsDirectory = S_ISDIR(st.st_mode);
    info.IsRegular = S_ISREG(st.st_mode);
    info.Modified = int64_t(st.st_mtime);
    return 0;
}

int DosErase(std::string_view name) {
    const std::string path = DosResolveName(name);
    if (Unusable(path)) return DosFileNotFound;
    return ::unlink(path.c_str()) == 0 ? 0 : ErrorForPath(errno, path);
}

int DosRename(std::string_view from, std::string_view to) {
    const std::string source = DosResolveName(from);
    const std::string target = DosResolveName(to);
    if (Unusable(source)) return DosFileNotFound;
    if (Unusable(target)) return DosPathNotFound;
    if (::rename(source.c_str(), target.c_str()) == 0) return 0;
    const int err = errno;
    struct stat st;
    if (err == ENOENT && ::lstat(source.c_str(), &st) == 0) return DosPathNotFound; // target dir
    return ErrorForPath(err, source);
}

int DosGetCurrentDir(std::string& dir) {
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return errno == ENOENT ? DosPathNotFound : DosErrorFromErrno(errno);
    dir = cwd;
    std::free(cwd);
    return 0;
}

int DosChangeDir(std::string_view dir) {
    const std::string path = DosResolveName(dir);
    if (Unusable(path)) return DosPathNotFound;
    if (::chdir(path.c_str()) == 0) return 0;
    return errno == ENOENT ? DosPathNotFound : DosErrorFromErrno(errno);
}

std::string HostExecutablePath() {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return "";
        if (std::size_t(n) < buffer.size()) return std::string(buffer.data(), std::size_t(n));
        buffer.resize(buffer.size() * 2);
    }
}

std::string DosGetEnv(std::string_view name) {
    const std::string key(name);
    if (Unusable(key)) return "";
    const char* value = std::getenv(key.c_str());
    return value ? value : "";
}

// ---------------------------------------------------------------------------------------------
// Owners

static std::string UserNameOf(uid_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return "user " + std::to_string(uid);
}

std::string FileOwnerName(std::string_view name) {
    struct stat st {};
    if (stat(DosResolveName(name).c_str(), &st) != 0) return "";
    return UserNameOf(st.st_uid);
}

std::string ProcessUserName() {
    return UserNameOf(geteuid());
}
