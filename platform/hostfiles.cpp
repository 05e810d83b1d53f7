// Files of the host by their exact names, for the wall tool's site.
#include "platform/hostfiles.h"
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Thin wrappers over POSIX calls that keep no state between them. Reading gathers blocks into a
// string, while the calls that change files turn errno into a DOS error number, 0 for success.
// Replacing goes through a second name, and both names must lie on one file system for the rename
// to work.
std::string HostReadFile(const std::string& path, std::size_t limit) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return bytes;
    char block[65536];
    // The limit is tested between blocks, so bytes can overshoot: with limit 100000, two full
    // reads give 131072, cut back on return.
    while (bytes.size() < limit) {
        const ssize_t r = ::read(fd, block, sizeof block);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        bytes.append(block, std::size_t(r));
    }
    ::close(fd);
    return bytes.substr(0, std::min(limit, bytes.size()));
}

int HostReplaceFile(const std::string& path, const std::string& temporary, std::string_view bytes) {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
    int fd = ::open(temporary.c_str(), flags, 0644);
    if (fd < 0 && errno == EEXIST && ::unlink(temporary.c_str()) == 0)
        fd = ::open(temporary.c_str(), flags, 0644);
    if (fd < 0) return DosErrorFromErrno(errno);
    std::size_t done = 0;
    int err = 0;
    while (err == 0 && done < bytes.size()) {
        const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w > 0)
            done += std::size_t(w);
        else
            err = w < 0 ? errno : ENOSPC;
    }
    // Flushed before the rename, so path does not name the new file until its data is committed.
    if (err == 0 && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && err == 0) err = errno;
    if (err == 0 && ::rename(temporary.c_str(), path.c_str()) != 0) err = errno;
    if (err == 0) return 0;
    ::unlink(temporary.c_str());
    // The unlink may change errno, so the first error was kept in err.
    return DosErrorFromErrno(err);
}

int HostRemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? 0 : DosErrorFromErrno(errno);
}

// An existing file at to is replaced.
int HostRenameFile(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : DosErrorFromErrno(errno);
}

bool HostIsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

long HostProcessId() {
    return long(::getpid());
}

bool HostOutputIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}
