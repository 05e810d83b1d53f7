// Files of the host by their exact names, for the wall tool's site.
#include "platform/hostfiles.h"
#include "platform/files.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// What a file put at like must have: the status of the file it replaces (replaced true), or of
// the directory it goes into. false when neither can be looked at.
bool WantedOwner(const std::string& like, struct stat& want, bool& replaced) {
    replaced = false;
    if (::lstat(like.c_str(), &want) == 0) {
        if (S_ISREG(want.st_mode)) {
            replaced = true;
            return true;
        }
        if (S_ISDIR(want.st_mode)) return true;
    }
    const std::size_t slash = like.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : like.substr(0, slash + 1);
    return ::stat(dir.c_str(), &want) == 0;
}

bool InOwnGroups(gid_t group) {
    if (group == ::getegid()) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(std::size_t(count), 0);
    const int got = ::getgroups(count, groups.data());
    return got > 0 && std::find(groups.begin(), groups.begin() + got, group) != groups.end();
}

} // namespace

int HostGiveOwner(const std::string& like, int fd, bool withMode) {
    struct stat want {};
    struct stat have {};
    bool replaced = false;
    if (!WantedOwner(like, want, replaced)) return DosErrorFromErrno(errno);
    if (::fstat(fd, &have) != 0) return DosErrorFromErrno(errno);
    // The owner first: a change of owner clears the set-id bits the mode then puts back.
    if ((have.st_uid != want.st_uid || have.st_gid != want.st_gid) &&
        ::fchown(fd, want.st_uid, want.st_gid) != 0)
        return errno == EPERM ? DosAccessDenied : DosErrorFromErrno(errno);
    if (withMode && replaced && ::fchmod(fd, want.st_mode & 07777) != 0)
        return DosErrorFromErrno(errno);
    return 0;
}

bool HostCanGiveOwner(const std::string& like) {
    if (::geteuid() == 0) return true;
    struct stat want {};
    bool replaced = false;
    if (!WantedOwner(like, want, replaced)) return false;
    return want.st_uid == ::geteuid() && InOwnGroups(want.st_gid);
}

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

int HostMakeDirectory(const std::string& path) {
    return ::mkdir(path.c_str(), 0777) == 0 ? 0 : DosErrorFromErrno(errno);
}

long HostProcessId() {
    return long(::getpid());
}

bool HostProcessRuns(long pid) {
    if (pid <= 0) return true; // no process of its own: never taken for a gone one
    return ::kill(pid_t(pid), 0) == 0 || errno != ESRCH;
}

std::vector<std::string> HostDirectoryNames(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (!d) return names;
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    return names;
}

bool HostOutputIsTerminal() {
    return ::isatty(STDOUT_FILENO) == 1;
}
