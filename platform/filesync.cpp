// Commit to disk through the host's fsync.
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
    return errno == EIO ? CriticalWriteFault : DosErrorFromErrno(errno);
}

int DosCommitDirectory(std::string_view name) {
    std::string path = DosResolveName(name);
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return DosErrorFromErrno(errno);
    int r = ::fsync(fd);
    int err = errno;
    ::close(fd);
    // Some file systems cannot commit a directory; the rename itself has then been done.
    if (r != 0 && err != EINVAL && err != EROFS)
        return err == EIO ? CriticalWriteFault : DosErrorFromErrno(err);
    return 0;
}

int DosCopyPermissions(std::string_view like, DosFile& f) {
    struct stat st;
    if (::stat(DosResolveName(like).c_str(), &st) != 0) return 0;
    if (::fchmod(f.Handle, st.st_mode & 07777) != 0) return DosErrorFromErrno(errno);
    return 0;
}

int DosGiveOwner(std::string_view like, DosFile& f, bool withMode) {
    if (f.Handle < 0) return DosBadHandle;
    return HostGiveOwner(DosResolveName(like), f.Handle, withMode);
}

bool DosCanGiveOwner(std::string_view like) {
    return HostCanGiveOwner(DosResolveName(like));
}

int (*ReplaceStepHook)(ReplaceStep next) = nullptr;

namespace {

int Fault(ReplaceStep next) {
    return ReplaceStepHook ? ReplaceStepHook(next) : 0;
}

// The temporary made exclusively, never through a link: what stands under its name is removed
// first when it is a regular file (a stale temporary), or anything at all when any is allowed.
int CreateTemporary(const ReplaceHow& how, DosFile& f) {
    const int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    const char* path = how.Temporary.c_str();
    struct stat st;
    if (::lstat(path, &st) == 0) {
        if (!how.RemoveAnyTemporary && !S_ISREG(st.st_mode)) return DosAccessDenied;
        if (::unlink(path) != 0 && errno != ENOENT) return DosErrorFromErrno(errno);
    }
    f.Handle = ::open(path, flags, how.Mode);
    if (f.Handle >= 0) return 0;
    return errno == ENOENT ? DosPathNotFound : DosErrorFromErrno(errno); // no such directory
}

int GiveOwner(const ReplaceHow& how, const std::string& like, DosFile& f) {
    switch (how.Owner) {
    case ReplaceOwner::AsMade:
        return 0;
    case ReplaceOwner::ModeOfLike:
        return DosCopyPermissions(like, f);
    case ReplaceOwner::OwnerAndMode:
        return HostGiveOwner(like, f.Handle, true);
    case ReplaceOwner::OwnerOnly:
        return HostGiveOwner(like, f.Handle, false);
    case ReplaceOwner::OwnerAndModeIfCan:
        (void)HostGiveOwner(like, f.Handle, true); // one that stays this process's still goes in
        return 0;
    }
    return 0;
}

} // namespace

int ReplaceFileWhole(const std::string& target, const ReplaceHow& how, const ReplaceWriter& write,
                     ReplaceStep* failedAt) {
    const std::string& like = how.Like.empty() ? target : how.Like;
    ReplaceStep step = ReplaceStep::Create;
    auto after = [&] {
        if (how.AfterStep) how.AfterStep();
    };
    DosFile f;
    DosFileGuard guard{f}; // the after-step call may end the call by a halt
    int e = Fault(step);
    if (e == 0) e = CreateTemporary(how, f);
    after();
    if (e != 0) { // what stands under the temporary's name is not ours: it stays
        if (failedAt) *failedAt = step;
        return e;
    }
    // Each step in turn while they succeed; the one that failed is named.
    auto run = [&](ReplaceStep next, const std::function<int()>& action) {
        if (e != 0) return;
        step = next;
        e = Fault(next);
        if (e == 0) e = action();
    };
    run(ReplaceStep::Write, [&] { return write(f); });
    if (e == 0) after();
    run(ReplaceStep::Owner, [&] { return GiveOwner(how, like, f); });
    run(ReplaceStep::Commit, [&] { return DosCommit(f); });
    if (e == 0) after();
    {
        // Closed on every way on, and its error counted only when all before it went well.
        const int fault = e == 0 ? Fault(ReplaceStep::Close) : 0;
        const int closed = DosClose(f);
        if (e == 0) {
            step = ReplaceStep::Close;
            e = fault != 0 ? fault : closed;
        }
    }
    run(ReplaceStep::Rename, [&] {
        if (::rename(how.Temporary.c_str(), target.c_str()) == 0) return 0;
        return errno == ENOENT ? DosPathNotFound : DosErrorFromErrno(errno);
    });
    if (e != 0) {
        ::unlink(how.Temporary.c_str());
        if (failedAt) *failedAt = step;
        return e;
    }
    after();
    // The rename is done: a directory that cannot be committed leaves the new file in place.
    if (Fault(ReplaceStep::CommitDirectory) == 0) DosCommitDirectory(target);
    after();
    return 0;
}

// Declared with the host's files; made here, on the one replace, so hostfiles includes nothing
// of filesync's.
int HostReplaceFile(const std::string& path, const std::string& temporary, std::string_view bytes) {
    ReplaceHow how;
    how.Temporary = temporary;
    how.Owner = ReplaceOwner::OwnerAndModeIfCan; // a page that stays this process's still goes in
    how.RemoveAnyTemporary = true;
    return ReplaceFileWhole(path, how,
                            [&](DosFile& f) { return DosWrite(f, bytes.data(), bytes.size()); });
}
