// Paths on Windows: drive letters, shares, both separators, trailing separators and "..", and
// the UTF-8 to UTF-16 conversion at the call.
#include "platform/paths.h"
#include "platform/win/wide.h"

#include <gtest/gtest.h>

// clang-format off
TEST(WinPathsTest, RootsDirectoriesAndNames) {
    struct Row { const char* path; std::size_t root; const char* directory; const char* name; const char* bare; };
    // The root is the leading part that is never cut. For \\server\share\dir it is 2 + 6 + 1 + 5 +
    // 1 = 15, the separator after the share included; without that separator it is 14. A device
    // such as \\.\COM3 is all root, 8 characters, and so has no name part.
    const Row rows[] = {
        // path                      root  directory part             name        without trailing
        {"C:\\BBS\\DOORS\\SKORIV",   3,    "C:\\BBS\\DOORS\\",        "SKORIV",   "C:\\BBS\\DOORS\\SKORIV"},
        {"C:/BBS/DOORS/SKORIV/",     3,    "C:/BBS/DOORS/SKORIV/",    "",         "C:/BBS/DOORS/SKORIV"},
        {"c:\\",                     3,    "c:\\",                    "",         "c:\\"},
        {"C:",                       2,    "C:",                      "",         "C:"},
        {"C:DOOR32.SYS",             2,    "C:",                      "DOOR32.SYS", "C:DOOR32.SYS"},
        {"\\BBS\\NODE1\\",           1,    "\\BBS\\NODE1\\",          "",         "\\BBS\\NODE1"},
        {"/",                        1,    "/",                       "",         "/"},
        {"\\\\server\\share\\dir\\DOOR32.SYS", 15, "\\\\server\\share\\dir\\", "DOOR32.SYS", "\\\\server\\share\\dir\\DOOR32.SYS"},
        {"\\\\server\\share",        14,   "\\\\server\\share",       "",         "\\\\server\\share"},
        {"//server/share/",          15,   "//server/share/",         "",         "//server/share/"},
        {"\\\\.\\COM3",              8,    "\\\\.\\COM3",             "",         "\\\\.\\COM3"},
        {"node1\\..\\door32.sys",    0,    "node1\\..\\",             "door32.sys", "node1\\..\\door32.sys"},
        {"..\\",                     0,    "..\\",                    "",         ".."},
        {"mixed/dir\\name",          0,    "mixed/dir\\",             "name",     "mixed/dir\\name"},
        {"door32.sys",               0,    "",                        "door32.sys", "door32.sys"},
        {"",                         0,    "",                        "",         ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        EXPECT_EQ(PathRootLength(r.path), r.root);
        // Absolute here means having any root, so "C:DOOR32.SYS" and "\BBS\NODE1\" count, although
        // Windows resolves both against a current drive or directory.
        EXPECT_EQ(IsAbsolutePath(r.path), r.root > 0);
        // The cut falls after the last separator, or after the root if that reaches further.
        // Directory and name put together give the path back in every row.
        EXPECT_EQ(PathDirectoryPart(r.path), r.directory);
        EXPECT_EQ(PathNamePart(r.path), r.name);
        // Stripping stops at the root: "c:\" and "//server/share/" keep their last separator,
        // while "..\" has no root and becomes "..".
        EXPECT_EQ(WithoutTrailingSeparators(r.path), r.bare);
    }
}

TEST(WinPathsTest, SeparatorsPutOnAndJoined) {
    struct Row { const char* dir; const char* trailing; const char* joined; };
    // "C:" gets no separator because "C:\" would be another place, the drive's root instead of its
    // current directory. An empty directory gets none either, or the joined name would start at
    // the root.
    const Row rows[] = {
        // dir                   WithTrailingSeparator    JoinPath(dir, "WALL1.SKV")
        {"C:\\BBS\\SKORIV",      "C:\\BBS\\SKORIV\\",     "C:\\BBS\\SKORIV\\WALL1.SKV"},
        {"C:\\BBS\\SKORIV\\",    "C:\\BBS\\SKORIV\\",     "C:\\BBS\\SKORIV\\WALL1.SKV"},
        {"C:/BBS/SKORIV/",       "C:/BBS/SKORIV/",        "C:/BBS/SKORIV/WALL1.SKV"},
        {"C:",                   "C:",                    "C:WALL1.SKV"},
        {"\\\\server\\share",    "\\\\server\\share\\",   "\\\\server\\share\\WALL1.SKV"},
        {"",                     "",                      "WALL1.SKV"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.dir);
        EXPECT_EQ(WithTrailingSeparator(r.dir), r.trailing);
        EXPECT_EQ(JoinPath(r.dir, "WALL1.SKV"), r.joined);
    }
    EXPECT_EQ(PathSeparator, '\\');
    EXPECT_EQ(CurrentDirectoryPath, ".\\");
    EXPECT_TRUE(IsPathSeparator('/'));
    EXPECT_TRUE(IsPathSeparator('\\'));
    // The colon ends a drive's root but separates nothing.
    EXPECT_FALSE(IsPathSeparator(':'));
}
// clang-format on

TEST(WinPathsTest, Utf8AndUtf16) {
    const std::string utf8 = "C:/BBS/W\xC3\xA4nde/\xF0\x9F\xA7\xB1.SKV"; // "Wände", a brick
    // The brick lies above U+FFFF, so it is four bytes in UTF-8 and a surrogate pair in Windows'
    // 16-bit wchar_t.
    const std::wstring wide = L"C:\\BBS\\W\u00e4nde\\\U0001F9F1.SKV";
    // WidePath also turns forward slashes into backslashes. WideFromUtf8 alone keeps them, which
    // is why the round trip below gives back exactly the same bytes.
    EXPECT_EQ(WidePath(utf8), wide);
    EXPECT_EQ(Utf8FromWide(WideFromUtf8(utf8)), utf8);
    EXPECT_EQ(Utf8FromWide(wide), "C:\\BBS\\W\xC3\xA4nde\\\xF0\x9F\xA7\xB1.SKV");
    // The literal is split because "\xFFb" would be read as a single hex escape.
    EXPECT_EQ(WideFromUtf8("a\xFF"
                           "b"),
              L"a\uFFFDb")
        << "no UTF-8: the replacement character";
    // The length 6 is given so that the string holds the NUL and the "b" after it. Windows would
    // stop at the NUL and use "C:\a", a different file.
    EXPECT_EQ(WidePath(std::string("C:\\a\0b", 6)), L"") << "a name cut by a NUL is no name";
    EXPECT_EQ(WideFromUtf8(""), L"");
}
