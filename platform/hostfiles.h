#pragma once
// Files of the host by their exact names, for the wall tool's site: no DOS name resolution, and
// a link is never followed where a file is read or written. Failures come back as DOS error
// numbers, 0 on success.
#include <cstddef>
#include <string>
#include <string_view>

// Up to limit bytes of the file at path; empty when it cannot be opened (a link is refused).
std::string HostReadFile(const std::string& path, std::size_t limit);
// path whole or not at all: bytes written to a new file temporary (whatever stands under that
// name, a stale temporary or a link, is removed and never written through), committed to disk
// and renamed over path. On failure the temporary is removed.
int HostReplaceFile(const std::string& path, const std::string& temporary, std::string_view bytes);
int HostRemoveFile(const std::string& path);
int HostRenameFile(const std::string& from, const std::string& to);
bool HostIsDirectory(const std::string& path); // follows a link, as a directory given does
long HostProcessId();
bool HostOutputIsTerminal(); // standard output
