// Files of the host by their exact names: links are never read or written through, and a
// replacement is whole or leaves nothing behind.
#include "platform/files.h"
#include "platform/hostfiles.h"
#include "unit/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Checks the host file calls, which take names exactly as spelled, against a fresh directory for
// each test. Files are laid out with Write or the standard library, handled by a Host call, and
// examined through Read, fs or lstat. HostReplaceFile is given the target, a temporary name and
// the new bytes; its tests look at both names afterwards, since the temporary one must be gone
// after success and failure alike.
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
    std::string Read(const std::string& name) {
        std::ifstream in(Dir + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(HostFilesTest, ReadsUpToTheLimitAndNeverThroughALink) {
    Write("page.html", "0123456789");
    // A file longer than the limit is cut, not refused: 4 of the 10 bytes come back.
    EXPECT_EQ(HostReadFile(Dir + "page.html", 4), "0123");
    EXPECT_EQ(HostReadFile(Dir + "page.html", 100), "0123456789");
    fs::create_symlink(Dir + "page.html", Dir + "link.html");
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
    // symlink_status looks at the entry itself, so a link left there would be found wherever it
    // led.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Dir + "SKW1.TMP")));
}

// A page replaced keeps its mode, and as root its owner and group; a new one takes its
// directory's owner and group.
TEST_F(HostFilesTest, AReplacedPageKeepsItsOwnerAndModeAndANewOneTakesTheDirectorys) {
    const bool root = geteuid() == 0;
    Write("page.html", "old");
    // 0664 differs from the 0644 that a usual umask of 022 gives a new file, so it shows that the
    // mode is carried over.
    ASSERT_EQ(chmod((Dir + "page.html").c_str(), 0664), 0);
    if (root) {
        // The four numbers all differ, so an owner mixed up with a group, or the page's with the
        // directory's, shows.
        ASSERT_EQ(chown((Dir + "page.html").c_str(), 12345, 12346), 0);
        ASSERT_EQ(chown(Dir.c_str(), 12347, 12348), 0);
    }
    const auto status = [&](const std::string& name) {
        struct stat st {};
        EXPECT_EQ(lstat((Dir + name).c_str(), &st), 0) << name;
        return st;
    };
    ASSERT_EQ(HostReplaceFile(Dir + "page.html", Dir + "SKW1.TMP", "new page"), 0);
    EXPECT_EQ(status("page.html").st_mode & 07777, 0664u);
    ASSERT_EQ(HostReplaceFile(Dir + "index.html", Dir + "SKW1.TMP", "index"), 0);
    // Giving files to another owner needs root. The mode check stands above this point, so it runs
    // for every user.
    if (!root) GTEST_SKIP() << "owners are given only as root";
    EXPECT_EQ(status("page.html").st_uid, 12345u);
    EXPECT_EQ(status("page.html").st_gid, 12346u);
    EXPECT_EQ(status("index.html").st_uid, 12347u);
    EXPECT_EQ(status("index.html").st_gid, 12348u);
}

TEST_F(HostFilesTest, AFailedReplacementLeavesTheTargetAndNoTemporary) {
    fs::create_directory(Dir + "taken");
    Write("taken/inside", "x");
    // The host refuses to rename a file over a directory, so this can fail after the temporary has
    // been written, and it must still be removed.
    EXPECT_NE(HostReplaceFile(Dir + "taken", Dir + "SKW1.TMP", "page"), 0);
    EXPECT_TRUE(fs::is_directory(Dir + "taken"));
    EXPECT_FALSE(fs::exists(Dir + "SKW1.TMP"));
    EXPECT_NE(HostReplaceFile(Dir + "page", Dir + "no/SKW1.TMP", "page"), 0);
    EXPECT_FALSE(fs::exists(Dir + "page"));
}

TEST_F(HostFilesTest, RemovesRenamesAndTellsDirectoriesByExactName) {
    Write("a.png", "png");
    EXPECT_EQ(HostRenameFile(Dir + "A.PNG", Dir + "b.png"), DosFileNotFound);
    EXPECT_EQ(HostRenameFile(Dir + "a.png", Dir + "b.png"), 0);
    EXPECT_EQ(Read("b.png"), "png");
    EXPECT_EQ(HostRemoveFile(Dir + "B.PNG"), DosFileNotFound);
    EXPECT_EQ(HostRemoveFile(Dir + "b.png"), 0);
    EXPECT_FALSE(fs::exists(Dir + "b.png"));
    EXPECT_TRUE(HostIsDirectory(Work.Dir.string()));
    fs::create_directory_symlink(Work.Dir, Dir + "site");
    // Here a link is followed, unlike in HostReadFile.
    EXPECT_TRUE(HostIsDirectory(Dir + "site"));
    Write("file", "");
    EXPECT_FALSE(HostIsDirectory(Dir + "file"));
    EXPECT_FALSE(HostIsDirectory(Dir + "none"));
}

} // namespace
