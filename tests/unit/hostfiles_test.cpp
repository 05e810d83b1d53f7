// Files of the host by their exact names: links are never read or written through, and a
// replacement is whole or leaves nothing behind.
#include "platform/files.h"
#include "platform/hostfiles.h"
#include "unit/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Checks the calls that read, replace, rename and remove host files under exactly the name given,
// with no matching of other spellings. A replacement goes through a temporary name supplied by the
// caller and takes the target's place when it is complete. The tests put links, directories and
// missing paths in the way, then look at what is left on disk.
class HostFilesTest : public ::testing::Test {
  protected:
    TempWorkDir Work;
    std::string Dir; // ends in "/"

    void SetUp() override {
        ASSERT_TRUE(Work.Make("hostfiles_test", false));
        Dir = Work.Dir.string() + "/";
    }

    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(Dir + name, std::ios::binary) << bytes;
    }
    // Follows links and returns an empty string for a missing file, so it suits checking contents,
    // not existence.
    std::string Read(const std::string& name) {
        std::ifstream in(Dir + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(HostFilesTest, ReadsUpToTheLimitAndNeverThroughALink) {
    Write("page.html", "0123456789");
    // A file over the limit is cut, not refused: 4 of its 10 bytes come back.
    EXPECT_EQ(HostReadFile(Dir + "page.html", 4), "0123");
    EXPECT_EQ(HostReadFile(Dir + "page.html", 100), "0123456789");
    fs::create_symlink(Dir + "page.html", Dir + "link.html");
    // A refused link and a missing file both read as empty, so the result alone does not tell a
    // caller why.
    EXPECT_EQ(HostReadFile(Dir + "link.html", 100), "");
    EXPECT_EQ(HostReadFile(Dir + "missing.html", 100), "");
}

TEST_F(HostFilesTest, ReplacesWholeAndRemovesWhatStandsUnderTheTemporaryName) {
    Write("page.html", "old");
    Write("secret", "keep");
    // A link in the temporary's place is removed, never written through.
    fs::create_symlink(Dir + "secret", Dir + "SKW1.TMP");
    EXPECT_EQ(HostReplaceFile(Dir + "page.html", Dir + "SKW1.TMP", "new page"), 0);
    EXPECT_EQ(Read("page.html"), "new page");
    EXPECT_EQ(Read("secret"), "keep");
    // Looks at the link itself. A plain exists would follow it to its target and say nothing about
    // the entry.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Dir + "SKW1.TMP")));
}

TEST_F(HostFilesTest, AFailedReplacementLeavesTheTargetAndNoTemporary) {
    fs::create_directory(Dir + "taken");
    // Makes the directory non-empty, so no rename can put a file in its place. The temporary has
    // to be cleaned up after that failure.
    Write("taken/inside", "x");
    EXPECT_NE(HostReplaceFile(Dir + "taken", Dir + "SKW1.TMP", "page"), 0);
    EXPECT_TRUE(fs::is_directory(Dir + "taken"));
    EXPECT_FALSE(fs::exists(Dir + "SKW1.TMP"));
    // Here the temporary itself cannot be made, and the target must not appear either.
    EXPECT_NE(HostReplaceFile(Dir + "page", Dir + "no/SKW1.TMP", "page"), 0);
    EXPECT_FALSE(fs::exists(Dir + "page"));
}

TEST_F(HostFilesTest, RemovesRenamesAndTellsDirectoriesByExactName) {
    Write("a.png", "png");
    // The same spelling would be found by DosRename, but here A.PNG and a.png are different files.
    EXPECT_EQ(HostRenameFile(Dir + "A.PNG", Dir + "b.png"), DosFileNotFound);
    EXPECT_EQ(HostRenameFile(Dir + "a.png", Dir + "b.png"), 0);
    EXPECT_EQ(Read("b.png"), "png");
    EXPECT_EQ(HostRemoveFile(Dir + "B.PNG"), DosFileNotFound);
    EXPECT_EQ(HostRemoveFile(Dir + "b.png"), 0);
    EXPECT_FALSE(fs::exists(Dir + "b.png"));
    EXPECT_TRUE(HostIsDirectory(Work.Dir.string()));
    fs::create_directory_symlink(Work.Dir, Dir + "site");
    // Unlike reading, this question follows a link: a link to a directory counts as one.
    EXPECT_TRUE(HostIsDirectory(Dir + "site"));
    Write("file", "");
    EXPECT_FALSE(HostIsDirectory(Dir + "file"));
    EXPECT_FALSE(HostIsDirectory(Dir + "none"));
}

} // namespace
