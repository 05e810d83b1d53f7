// Paths on a POSIX host: "/" alone separates and makes a path absolute; a backslash or a drive
// letter is part of a name.
#include "platform/paths.h"

#include <gtest/gtest.h>

// clang-format off
TEST(PathsTest, RootsDirectoriesAndNames) {
    // One input and what five functions must give for it, so a new row has to state all five
    // answers.
    struct Row { const char* path; std::size_t root; const char* directory; const char* name; const char* bare; };
    const Row rows[] = {
        // path                 root  directory part       name           without trailing
        {"/opt/bbs/skoriv",     1,    "/opt/bbs/",         "skoriv",      "/opt/bbs/skoriv"},
        {"/opt/bbs/node1//",    1,    "/opt/bbs/node1//",  "",            "/opt/bbs/node1"},
        {"//",                  1,    "//",                "",            "/"},
        {"walls/",              0,    "walls/",            "",            "walls"},
        {"../node1/door32.sys", 0,    "../node1/",         "door32.sys",  "../node1/door32.sys"},
        {"C:\\BBS\\DOOR32.SYS", 0,    "",                  "C:\\BBS\\DOOR32.SYS", "C:\\BBS\\DOOR32.SYS"},
        {"node1\\",             0,    "",                  "node1\\",     "node1\\"},
        {"",                    0,    "",                  "",            ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.path);
        // The root is counted in characters and is 1 even for "//": the second slash is not part
        // of it.
        EXPECT_EQ(PathRootLength(r.path), r.root);
        EXPECT_EQ(IsAbsolutePath(r.path), r.root > 0);
        // In each row the directory and name parts put end to end give the path back, so
        // "/opt/bbs/node1//" keeps both slashes and has an empty name.
        EXPECT_EQ(PathDirectoryPart(r.path), r.directory);
        EXPECT_EQ(PathNamePart(r.path), r.name);
        // Stripping stops at the root: "walls/" becomes "walls", but "//" becomes "/" and not an
        // empty path.
        EXPECT_EQ(WithoutTrailingSeparators(r.path), r.bare);
    }
}

TEST(PathsTest, SeparatorsPutOnAndJoined) {
    struct Row { const char* dir; const char* trailing; const char* joined; };
    const Row rows[] = {
        // dir          WithTrailingSeparator  JoinPath(dir, "WALL1.SKV")
        {"/opt/bbs",    "/opt/bbs/",           "/opt/bbs/WALL1.SKV"},
        {"/opt/bbs/",   "/opt/bbs/",           "/opt/bbs/WALL1.SKV"},
        {"/",           "/",                   "/WALL1.SKV"},
        {"C:\\BBS",     "C:\\BBS/",            "C:\\BBS/WALL1.SKV"},
        {"",            "",                    "WALL1.SKV"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.dir);
        // An empty directory stays empty, since a "/" put on it would turn a relative path into
        // the root.
        EXPECT_EQ(WithTrailingSeparator(r.dir), r.trailing);
        EXPECT_EQ(JoinPath(r.dir, "WALL1.SKV"), r.joined);
    }
    EXPECT_EQ(CurrentDirectoryPath, "./");
    // This is why "C:\\BBS" above gets a "/" before the name.
    EXPECT_FALSE(IsPathSeparator('\\'));
}
// clang-format on
