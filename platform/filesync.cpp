// Commit to disk through the host's fsync; the host's steps of ReplaceFileWhole (the temporary
// made, renamed over the target, removed).
#include "platform/filesync.h"
#include "platform/filesync_internal.h"
#include "platform/hostfiles.h"
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

int DosCommit(DosFile& f) {
    if (f.Handle < 0) return DosBadHandle;
    if (::fsync(f.Handle) == 0) return 0;
    // EIO is told apart here because DosErrorFromErrno would turn it into CriticalHardwareFailure
    // (162) rather than a write fault (160).
    return errno == EIO ? CriticalWriteFault : DosErrorFromErrno(errno);
}

int DosCommitDirectory(std::string_view name) {
    std::string path = DosResolveName(name);
    std::size_t slash = path.rfind('/');
    // The slash stays in the directory part: "data/x" gives "data/", and "/x" gives "/" instead of
    // an empty path. A bare name gives ".".
    std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return DosErrorFromErrno(errno);
    int r = ::fsync(fd);
    // Saved at once, since close may overwrite errno.
    int err = errno;
    ::close(fd);
    // Some file systems cannot commit a directory; the rename itself has then been done.
    if (r != 0 && err != EINVAL && err != EROFS)
        return err == EIO ? CriticalWriteFault : DosErrorFromErrno(err);
    return 0;
}

int DosCopyPermissions(std::string_view like, DosFile& f) {
    struct stat st;
    // Any failure of stat, not just a missing file, counts as success and leaves f's mode as it
    // is.
    if (::stat(DosResolveName(like).c_str(), &st) != 0) return 0;
    // The mask drops the file type and keeps the set-ID and sticky bits; fchmod ignores the umask.
    if (::fchmod(f.Handle, st.st_mode & 07777) != 0) return DosErrorFromErrno(errno);
    return 0;
}

int ReplaceCreateTemporary(const ReplaceHow& how, DosFile& f) {
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    const char* path = how.Temporary.c_str();
    struct stat st;
    // lstat sees a link itself, so a link to a regular file still fails the S_ISREG test.
    if (::lstat(path, &st) == 0) {
        if (!how.RemoveAnyTemporary && !S_ISREG(st.st_mode)) return DosAccessDenied;
        // ENOENT means the name went away since lstat, which is just as good.
        if (::unlink(path) != 0 && errno != ENOENT) return DosErrorFromErrno(errno);
    }
    // O_EXCL refuses a name that reappeared after the unlink, with DosFileExists.
    f.Handle = ::open(path, flags, how.Mode);
    if (f.Handle >= 0) return 0;
    return errno == ENOENT ? DosPathNotFound : DosErrorFromErrno(errno); // no such directory
}

int ReplaceRenameOver(const std::string& temporary, const std::string& target) {
    if (::rename(temporary.c_str(), target.c_str()) == 0) return 0;
    // Paths on different file systems give DosNotSameDevice, as rename does not copy.
    return errno == ENOENT ? DosPathNotFound : DosErrorFromErrno(errno);
}

void ReplaceRemoveTemporary(const std::string& temporary) {
    ::unlink(temporary.c_str());
}
