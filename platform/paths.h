#pragma once
// Paths of the host, as text: the one place that knows what separates a directory from a name
// and what makes a path absolute. On a POSIX host that is "/" and a leading "/". On Windows both
// "\" and "/" separate, and a path may start with a drive ("C:\BBS", "C:BBS"), a root of the
// current drive ("\BBS") or a share ("\\server\share\BBS"). Paths are UTF-8 throughout.
#include <cstddef>
#include <string>
#include <string_view>

// What this host puts between a directory and the name in it; the current directory as a
// directory part, "." and the separator.
#ifdef _WIN32
constexpr char PathSeparator = '\\';
constexpr std::string_view CurrentDirectoryPath = ".\\";
#else
constexpr char PathSeparator = '/';
constexpr std::string_view CurrentDirectoryPath = "./";
#endif

// c separates a directory from a name: "/", and on Windows "\" too.
bool IsPathSeparator(char c);
bool EndsWithSeparator(std::string_view path);
// The length of path's root: "/" on a POSIX host; on Windows "C:" or "C:\", a leading "\" or
// "/", or "\\server\share\" (with the separator after the share when there is one). 0 for a
// relative path.
std::size_t PathRootLength(std::string_view path);
// path is taken as it stands, never from the current directory's place: it has a root (on
// Windows a drive alone, "C:BBS", counts, as the system resolves it on that drive).
bool IsAbsolutePath(std::string_view path);
// path with the host's separator after it (none after an empty path, no second one).
std::string WithTrailingSeparator(std::string_view path);
// path without the separators at its end, the root itself kept whole ("/" stays "/").
std::string_view WithoutTrailingSeparators(std::string_view path);
// The directory part of path, up to and including its last separator, and never less than its
// root (on Windows "C:" of "C:NAME", the share "\\server\share"); empty for a bare name.
std::string_view PathDirectoryPart(std::string_view path);
// What follows the directory part: the last name of path (empty when path ends in a separator).
std::string_view PathNamePart(std::string_view path);
// name in dir: dir, a separator unless dir is empty or ends in one, then name.
std::string JoinPath(std::string_view dir, std::string_view name);
