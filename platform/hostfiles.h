#pragma once
// Files of the host by their exact names, for the wall tool's site: no DOS name resolution, and
// a link is never followed where a file is read or written. Failures come back as DOS error
// numbers, 0 on success.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Up to limit bytes of the file at path; empty when it cannot be opened (a link is refused).
std::string HostReadFile(const std::string& path, std::size_t limit);
// path whole or not at all, through ReplaceFileWhole (platform/filesync.h; defined there):
// bytes written to a new file temporary (whatever stands under that name, a stale temporary or a
// link, is removed and never written through), committed to disk, renamed over path, and the
// directory committed. The page keeps the owner, group and mode of the file it replaces, and a
// new one takes its directory's owner and group, where this process may give them (the site is
// not the door's; a page that stays this process's is still put in place). On failure the
// temporary is removed.
[[nodiscard]] int HostReplaceFile(const std::string& path, const std::string& temporary,
                                  std::string_view bytes);
// Owners of the files the sysop's programs put in place, run as root or as another user than the
// door's. like names the file that the open file fd takes the place of; when nothing stands
// there, or like is a directory, fd is a new file in that directory (like's own directory when
// like does not exist). fd is given the owner and group of the file replaced, or of the
// directory, where they differ, and then, with withMode, the mode of a file replaced. 0, or the
// DOS error number (5 when this process may not give that owner or group).
[[nodiscard]] int HostGiveOwner(const std::string& like, int fd, bool withMode = true);
// Whether HostGiveOwner could give a file made now by this process what it must have, changing
// nothing: so a change of several files is refused before the first.
bool HostCanGiveOwner(const std::string& like);
[[nodiscard]] int HostRemoveFile(const std::string& path);
[[nodiscard]] int HostRenameFile(const std::string& from, const std::string& to);
bool HostIsDirectory(const std::string& path); // follows a link, as a directory given does
[[nodiscard]] int HostMakeDirectory(const std::string& path); // one level, with the process's umask
long HostProcessId();
// Whether a process of that id is running (or is there, a zombie); false only when there is none.
bool HostProcessRuns(long pid);
// The names in a directory, "." and ".." left out; empty when it cannot be read.
std::vector<std::string> HostDirectoryNames(const std::string& dir);
bool HostOutputIsTerminal(); // standard output
