// Paths of the host as text; the same rules on every host but for what Windows adds.
#include "platform/paths.h"

#include <algorithm>

bool IsPathSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

bool EndsWithSeparator(std::string_view path) {
    return !path.empty() && IsPathSeparator(path.back());
}

namespace {

#ifdef _WIN32
bool IsDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The end of the name that starts at from: the next separator, or the end of path.
std::size_t NameEnd(std::string_view path, std::size_t from) {
    while (from < path.size() && !IsPathSeparator(path[from]))
        ++from;
    return from;
}
#endif

} // namespace

std::size_t PathRootLength(std::string_view path) {
#ifdef _WIN32
    if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == ':')
        return path.size() >= 3 && IsPathSeparator(path[2]) ? 3 : 2;
    if (path.size() >= 2 && IsPathSeparator(path[0]) && IsPathSeparator(path[1])) {
        // "\\server\share\": the server, the share, and the separator after it. A device path
        // ("\\.\COM3", "\\?\C:\") has its two names in the same places.
        const std::size_t server = NameEnd(path, 2);
        if (server == path.size()) return path.size();
        const std::size_t share = NameEnd(path, server + 1);
        return share == path.size() ? share : share + 1;
    }
#endif
    return !path.empty() && IsPathSeparator(path[0]) ? 1 : 0;
}

bool IsAbsolutePath(std::string_view path) {
    return PathRootLength(path) > 0;
}

std::string WithTrailingSeparator(std::string_view path) {
    std::string s(path);
    // A bare drive ("C:") names the drive's current directory; a separator would make it the
    // drive's root.
    const bool bareDrive = PathRootLength(s) == s.size() && !s.empty() && s.back() == ':';
    if (!s.empty() && !IsPathSeparator(s.back()) && !bareDrive) s += PathSeparator;
    return s;
}

std::string_view WithoutTrailingSeparators(std::string_view path) {
    const std::size_t root = PathRootLength(path);
    std::size_t end = path.size();
    while (end > root && end > 1 && IsPathSeparator(path[end - 1]))
        --end;
    return path.substr(0, end);
}

std::string_view PathDirectoryPart(std::string_view path) {
    std::size_t end = path.size();
    while (end > 0 && !IsPathSeparator(path[end - 1]))
        --end;
    // Never inside the root: "C:NAME" has the drive, "\\server\share" the share.
    return path.substr(0, std::max(end, PathRootLength(path)));
}

std::string_view PathNamePart(std::string_view path) {
    return path.substr(PathDirectoryPart(path).size());
}

std::string JoinPath(std::string_view dir, std::string_view name) {
    std::string joined = WithTrailingSeparator(dir);
    joined += name;
    return joined;
}
