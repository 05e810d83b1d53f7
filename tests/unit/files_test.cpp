// DOS file services on the host: names of any case, DOS error numbers, handles and text files.
#include "platform/files.h"
#include "unit/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs the DOS-style file calls against a real directory and checks the returned error numbers, 0
// for success, and what the host then holds. Each FilesTest case gets a fresh directory from
// SetUp, and TearDown removes it. Files go in through the Dos calls, which match names of any
// case, or through HostWrite, which keeps the exact spelling; HostRead and Entries look at the
// result from the host's side. The text cases share ReadAll, which reads a file line by line to
// its end. The expected spellings need a host file system that tells case apart.
class FilesTest : public ::testing::Test {
  protected:
    std::string Dir; // a fresh directory, ending in "/"

    TempWorkDir Work;

    void SetUp() override {
        ASSERT_TRUE(Work.Make("files_test", false));
        Dir = Work.Dir.string() + "/";
    }
    void TearDown() override { Work.Remove(); }

    // Writes a file exactly as named, as the host or the BBS would.
    void HostWrite(const std::string& name, std::string_view bytes) {
        // Binary mode lets CR, LF, NUL and Ctrl-Z reach the disk unchanged. The stream closes on
        // return, so a Dos call made next sees all the bytes.
        std::ofstream out(Dir + name, std::ios::binary);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    std::string HostRead(const std::string& name) {
        // A file that cannot be opened gives an empty string, the same as an empty file, so
        // whether a name exists is a question for Entries.
        std::ifstream in(Dir + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    std::vector<std::string> Entries() {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(Dir))
            names.push_back(e.path().filename().string());
        // The directory iterator promises no order. Sorting is by byte value, so capitals come
        // before small letters, and the expected lists must follow that.
        std::sort(names.begin(), names.end());
        return names;
    }
};

using Names = std::vector<std::string>;

TEST_F(FilesTest, DosNamesOfAnyCaseNameOneFile) {
    DosFile f;
    ASSERT_EQ(DosCreate(Dir + "wall1.SKV", f), 0);
    ASSERT_EQ(DosWrite(f, "first", 5), 0);
    ASSERT_EQ(DosClose(f), 0);
    EXPECT_EQ(Entries(), (Names{"WALL1.SKV"})) << "a new file gets its name in capitals";

    ASSERT_EQ(DosOpen(Dir + "WALL1.skv", DosOpenMode::Read, f), 0);
    char buffer[16];
    std::size_t got = 0;
    ASSERT_EQ(DosRead(f, buffer, sizeof buffer, got), 0);
    EXPECT_EQ(std::string(buffer, got), "first");
    (void)DosClose(f);

    DosFindInfo info;
    ASSERT_EQ(DosFindFirst(Dir + "Wall1.skv", info), 0);
    EXPECT_EQ(info.Name, "WALL1.SKV");
    EXPECT_EQ(info.Size, 5);
    EXPECT_FALSE(info.IsDirectory);

    ASSERT_EQ(DosOpenAppend(Dir + "wall1.skv", f), 0);
    ASSERT_EQ(DosWrite(f, "+more", 5), 0);
    (void)DosClose(f);
    EXPECT_EQ(DosCreateNew(Dir + "Wall1.Skv", f), 80) << "it exists, whatever its case";
    EXPECT_EQ(HostRead("WALL1.SKV"), "first+more");

    // Both names are resolved: the old one finds WALL1.SKV, and the new one, which matches no
    // entry, is made in capitals.
    ASSERT_EQ(DosRename(Dir + "wall1.skv", Dir + "wall2.skv"), 0);
    EXPECT_EQ(Entries(), (Names{"WALL2.SKV"}));
    ASSERT_EQ(DosErase(Dir + "Wall2.sKv"), 0);
    EXPECT_EQ(Entries(), Names{});
}

TEST_F(FilesTest, OpenOrCreateMakesAMissingFileAndKeepsAnExistingOne) {
    DosFile f;
    bool created = false;
    ASSERT_EQ(DosOpenOrCreate(Dir + "err01.log", DosOpenMode::Append, f, created), 0);
    EXPECT_TRUE(created);
    ASSERT_EQ(DosWrite(f, "one", 3), 0);
    (void)DosClose(f);
    // created still holds true from the first call, so the false checked next shows that the call
    // sets it in both outcomes.
    ASSERT_EQ(DosOpenOrCreate(Dir + "Err01.Log", DosOpenMode::Append, f, created), 0);
    EXPECT_FALSE(created);
    ASSERT_EQ(DosWrite(f, "+two", 4), 0);
    (void)DosClose(f);
    EXPECT_EQ(HostRead("ERR01.LOG"), "one+two");

    // A file that is there but cannot be opened so is neither created anew nor emptied.
    std::filesystem::create_directory(Dir + "FOLDER");
    EXPECT_EQ(DosOpenOrCreate(Dir + "folder", DosOpenMode::ReadWrite, f, created), 5);
    EXPECT_FALSE(created);
    EXPECT_EQ(DosOpenOrCreate(Dir + "nodir/x", DosOpenMode::Append, f, created), 3);
    EXPECT_EQ(Entries(), (Names{"ERR01.LOG", "FOLDER"}));
}

TEST_F(FilesTest, AnEntryTheHostNamedInMixedCaseIsFoundAndKeptAsItIs) {
    HostWrite("Cmenu.ans", "old text");
    DosFile f;
    ASSERT_EQ(DosCreate(Dir + "CMENU.ANS", f), 0); // truncates that file, makes no second one
    ASSERT_EQ(DosWrite(f, "new", 3), 0);
    (void)DosClose(f);
    EXPECT_EQ(Entries(), (Names{"Cmenu.ans"}));
    // The shorter text shows the truncation: "new" written over "old text" without it would leave
    // "new text".
    EXPECT_EQ(HostRead("Cmenu.ans"), "new");

    // The setup program writes "skoriv.cfg", the door reads "skoriv.CFG".
    ASSERT_EQ(DosCreate(Dir + "skoriv.cfg", f), 0);
    (void)DosClose(f);
    EXPECT_EQ(Entries(), (Names{"Cmenu.ans", "SKORIV.CFG"}));
    TextFile t;
    EXPECT_EQ(TextOpenRead(Dir + "skoriv.CFG", t), 0);
    TextClose(t);
}

TEST_F(FilesTest, ResolvingPrefersTheExactNameThenTheFirstInByteOrder) {
    HostWrite("b.txt", "lower");
    HostWrite("B.TXT", "upper");
    HostWrite("B.txt", "mixed");
    mkdir((Dir + "Sub").c_str(), 0755);
    EXPECT_EQ(DosResolveName(Dir + "b.txt"), Dir + "b.txt");
    // All three entries match b.Txt without case. In byte order B.TXT comes before B.txt, as T is
    // 0x54 and t is 0x74, and b.txt comes last.
    EXPECT_EQ(DosResolveName(Dir + "b.Txt"), Dir + "B.TXT");
    EXPECT_EQ(DosResolveName(Dir + "new.file"), Dir + "NEW.FILE");
    // With a slash at the end the directory itself is the name to match, so its spelling is
    // corrected; in the next check it only leads to x.txt.
    EXPECT_EQ(DosResolveName(Dir + "sub/"), Dir + "Sub/");
    EXPECT_EQ(DosResolveName(Dir + "sub/x.txt"), Dir + "sub/X.TXT") << "directory part as given";
    EXPECT_EQ(DosResolveName("relative.txt"), "RELATIVE.TXT");
}

TEST_F(FilesTest, ChangingDirectoryResolvesTheNameToo) {
    mkdir((Dir + "Walls").c_str(), 0755);
    std::string before;
    ASSERT_EQ(DosGetCurrentDir(before), 0);
    ASSERT_EQ(DosChangeDir(Dir + "WALLS"), 0);
    std::string now;
    ASSERT_EQ(DosGetCurrentDir(now), 0);
    // canonical takes any links out of the temporary directory's path, as the host's current
    // directory is reported without them.
    EXPECT_EQ(now + "/", std::filesystem::canonical(Dir + "Walls").string() + "/");
    EXPECT_EQ(DosChangeDir(Dir + "nowhere"), 3);
    // The current directory belongs to the whole process, so it is put back for later tests and
    // before TearDown removes the one in use.
    ASSERT_EQ(DosChangeDir(before), 0);
}

TEST_F(FilesTest, HostErrorsBecomeDosErrorNumbers) {
    HostWrite("plain", "x");
    mkdir((Dir + "folder").c_str(), 0755);
    DosFile f;
    DosFindInfo info;
    // A missing last part gives 2, file not found; a directory on the way that is missing or is a
    // plain file gives 3, path not found.
    EXPECT_EQ(DosOpen(Dir + "missing", DosOpenMode::Read, f), 2);
    EXPECT_EQ(f.Handle, -1);
    EXPECT_EQ(DosOpen(Dir + "nodir/file", DosOpenMode::Read, f), 3);
    EXPECT_EQ(DosOpen(Dir + "plain/file", DosOpenMode::Read, f), 3) << "a file as directory";
    EXPECT_EQ(DosOpen(Dir + "folder", DosOpenMode::Read, f), 5) << "a directory is no file";
    EXPECT_EQ(DosCreate(Dir + "FOLDER", f), 5);
    EXPECT_EQ(DosCreate(Dir + "nodir/new", f), 3);
    EXPECT_EQ(DosOpenAppend(Dir + "missing", f), 2);
    EXPECT_EQ(DosErase(Dir + "missing"), 2);
    EXPECT_EQ(DosErase(Dir + "folder"), 5);
    EXPECT_EQ(DosRename(Dir + "missing", Dir + "other"), 2);
    EXPECT_EQ(DosRename(Dir + "plain", Dir + "nodir/other"), 3);
    // A search that matches nothing gives 18, no more files, where opening the same name gives 2.
    EXPECT_EQ(DosFindFirst(Dir + "missing", info), 18);
    EXPECT_EQ(DosFindFirst(Dir + "nodir/missing", info), 3);
    ASSERT_EQ(DosFindFirst(Dir + "Folder", info), 0) << "a directory counts as found";
    EXPECT_TRUE(info.IsDirectory);
    EXPECT_EQ(info.Name, "folder");
    EXPECT_EQ(DosOpen("", DosOpenMode::Read, f), 2);
    // The length 7 keeps the NUL and the x in the name. "plain" exists here, so a name cut at the
    // NUL would open it and return 0.
    EXPECT_EQ(DosOpen(Dir + std::string("plain\0x", 7), DosOpenMode::Read, f), 2)
        << "a NUL byte must not cut the name short to another file";

    // Handles used the wrong way round, or not at all.
    ASSERT_EQ(DosOpen(Dir + "plain", DosOpenMode::Read, f), 0);
    // The host reports EBADF both for a closed descriptor and for one open the wrong way, and
    // DosErrorFromErrno turns EBADF into 6. The 5 here and the 6 after DosClose show that the
    // calls tell the two apart.
    EXPECT_EQ(DosWrite(f, "y", 1), 5);
    (void)DosClose(f);
    ASSERT_EQ(DosOpen(Dir + "plain", DosOpenMode::Write, f), 0);
    char c;
    std::size_t got = 0;
    EXPECT_EQ(DosRead(f, &c, 1, got), 5);
    (void)DosClose(f);
    EXPECT_EQ(DosClose(f), 6);
    EXPECT_EQ(DosRead(f, &c, 1, got), 6);
    EXPECT_EQ(DosWrite(f, "y", 1), 6);

    // A full disk is a disk write error (the device stands for one; DosOpen refuses devices).
    f.Handle = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(f.Handle, 0);
    // The device fails each write with ENOSPC, which maps to 101; the error has to come from
    // DosWrite itself, not wait for the close.
    EXPECT_EQ(DosWrite(f, "y", 1), 101);
    (void)DosClose(f);
}

// A FIFO or a device where a file should be would hold the door in open(2) or feed it an
// endless line: each is refused at once, for every way of opening.
TEST_F(FilesTest, OnlyRegularFilesOpen) {
    // Opening a FIFO for reading normally waits for a writer. None comes here, so an open that
    // waited would hang the test instead of failing it.
    ASSERT_EQ(mkfifo((Dir + "dorinfo1.def").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/zero", (Dir + "skoriv.cfg").c_str()), 0);
    HostWrite("plain", "x");
    ASSERT_EQ(symlink((Dir + "plain").c_str(), (Dir + "linked").c_str()), 0);
    DosFile f;
    TextFile t;
    for (const char* name : {"DORINFO1.DEF", "SKORIV.CFG"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(DosOpen(Dir + name, DosOpenMode::Read, f), 5);
        EXPECT_EQ(DosOpen(Dir + name, DosOpenMode::ReadWrite, f), 5);
        EXPECT_EQ(DosCreate(Dir + name, f), 5);
        EXPECT_EQ(DosOpenAppend(Dir + name, f), 5);
        EXPECT_EQ(TextOpenRead(Dir + name, t), 5);
        EXPECT_EQ(f.Handle, -1);
    }
    EXPECT_EQ(DosOpen("/dev/null", DosOpenMode::Write, f), 5);
    // Refusing links: the link is not followed, whatever it leads to; a plain file still opens.
    for (const char* name : {"linked", "SKORIV.CFG"}) {
        SCOPED_TRACE(name);
        // Without the last argument links are followed, as the open of "linked" further down
        // shows. With Refuse even a link to a regular file gives 5.
        EXPECT_EQ(DosOpen(Dir + name, DosOpenMode::Read, f, DosLinks::Refuse), 5);
        EXPECT_EQ(DosOpenAppend(Dir + name, f, DosLinks::Refuse), 5);
        EXPECT_EQ(DosCreate(Dir + name, f, 0644, DosLinks::Refuse), 5);
    }
    EXPECT_EQ(HostRead("plain"), "x") << "a refused create empties nothing";
    ASSERT_EQ(DosOpenAppend(Dir + "PLAIN", f, DosLinks::Refuse), 0);
    ASSERT_EQ(DosWrite(f, "yz", 2), 0);
    // "x" and "yz" make 3 bytes, and cutting to 1 leaves "x" again.
    ASSERT_EQ(DosTruncate(f, 1), 0);
    (void)DosClose(f);
    EXPECT_EQ(HostRead("plain"), "x");
    // A link to a regular file is still that file, and its handle blocks as a file's does.
    ASSERT_EQ(DosOpen(Dir + "linked", DosOpenMode::Read, f), 0);
    // O_NONBLOCK at open keeps a FIFO from holding the caller, but it stays on the descriptor
    // until cleared, so the handle given out must not carry it.
    EXPECT_EQ(fcntl(f.Handle, F_GETFL) & O_NONBLOCK, 0);
    (void)DosClose(f);
}

// A file the door makes afresh replaces a stale regular file of the name, and never anything
// else: a link (to a file, or leading nowhere) and a directory stay as they are, refused.
TEST_F(FilesTest, AFreshFileReplacesAStaleOneAndIsNeverMadeThroughALink) {
    HostWrite("outside", "outside");
    ASSERT_EQ(symlink((Dir + "outside").c_str(), (Dir + "linked.$$$").c_str()), 0);
    ASSERT_EQ(symlink((Dir + "nowhere").c_str(), (Dir + "dangling.$$$").c_str()), 0);
    std::filesystem::create_directory(Dir + "folder.$$$");
    HostWrite("stale.$$$", "stale bytes");
    // Mode 0400 stops an ordinary user from writing to the file, but removing it needs write
    // permission on the directory only.
    ASSERT_EQ(chmod((Dir + "stale.$$$").c_str(), 0400), 0);

    DosFile f;
    for (const char* name : {"LINKED.$$$", "dangling.$$$", "folder.$$$"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(DosCreateFresh(Dir + name, f), DosAccessDenied);
        EXPECT_EQ(f.Handle, -1);
    }
    EXPECT_EQ(HostRead("outside"), "outside");
    EXPECT_TRUE(std::filesystem::is_symlink(Dir + "linked.$$$"));
    EXPECT_TRUE(std::filesystem::is_symlink(Dir + "dangling.$$$"));
    EXPECT_FALSE(std::filesystem::exists(Dir + "nowhere")) << "nothing made where a link leads";
    EXPECT_TRUE(std::filesystem::is_directory(Dir + "folder.$$$"));

    // A stale one, even read-only, goes; the new file is empty, with the permissions asked for.
    ASSERT_EQ(DosCreateFresh(Dir + "STALE.$$$", f, 0600), 0);
    ASSERT_EQ(DosWrite(f, "new", 3), 0);
    (void)DosClose(f);
    // The new file keeps the spelling found on disk, not the capitals asked for. Overwriting
    // without emptying would have left "newle bytes".
    EXPECT_EQ(HostRead("stale.$$$"), "new");
    struct stat st;
    ASSERT_EQ(stat((Dir + "stale.$$$").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(DosCreateFresh(Dir + "new.$$$", f), 0);
    (void)DosClose(f);
    EXPECT_EQ(HostRead("NEW.$$$"), "") << "a missing name is made in capitals";

    // The question is about the entry itself, not its target, so the dangling link counts too, and
    // a missing name is simply false.
    EXPECT_TRUE(DosIsLink(Dir + "Linked.$$$"));
    EXPECT_TRUE(DosIsLink(Dir + "dangling.$$$"));
    EXPECT_FALSE(DosIsLink(Dir + "stale.$$$"));
    EXPECT_FALSE(DosIsLink(Dir + "folder.$$$"));
    EXPECT_FALSE(DosIsLink(Dir + "missing"));
}

// Errors this host cannot show a root test (permissions, read-only disks), checked on the map.
TEST(DosErrorFromErrnoTest, MapsTheHostErrorsTheTableNames) {
    const std::pair<int, int> cases[] = {
        {0, 0},        {ENOENT, 2},   {ENOTDIR, 3}, {EMFILE, 4},  {ENFILE, 4}, {EACCES, 5},
        {EPERM, 5},    {EISDIR, 5},   {EBADF, 6},   {EINVAL, 12}, {EXDEV, 17}, {EEXIST, 80},
        {ENOSPC, 101}, {EDQUOT, 101}, {EROFS, 150}, {EIO, 162},   {EPIPE, 5},
    };
    for (auto [err, dos] : cases)
        EXPECT_EQ(DosErrorFromErrno(err), dos) << "errno " << err;
}

TEST_F(FilesTest, RecordAccessReadsShortAtTheEndWithoutError) {
    DosFile f;
    ASSERT_EQ(DosCreate(Dir + "data.bin", f), 0);
    ASSERT_EQ(DosWrite(f, "0123456789", 10), 0);
    int64_t size = 0;
    ASSERT_EQ(DosFileSize(f, size), 0);
    EXPECT_EQ(size, 10);
    ASSERT_EQ(DosSeek(f, 6), 0);
    char buffer[10];
    // 99 is no possible count for a 10-byte buffer, so DosRead is seen to set got. From offset 6
    // of 10 bytes, 4 remain: "6789".
    std::size_t got = 99;
    ASSERT_EQ(DosRead(f, buffer, sizeof buffer, got), 0) << "a created file is readable too";
    EXPECT_EQ(std::string(buffer, got), "6789");
    ASSERT_EQ(DosRead(f, buffer, sizeof buffer, got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(DosSeek(f, -1), 12);
    EXPECT_NE(fcntl(f.Handle, F_GETFD) & FD_CLOEXEC, 0) << "no descriptor leaks into children";
    (void)DosClose(f);
}

TEST_F(FilesTest, ALockExcludesEveryOtherHandleUntilUnlocked) {
    HostWrite("exitinfo.bbs", "x");
    DosFile mine, other;
    ASSERT_EQ(DosOpen(Dir + "EXITINFO.BBS", DosOpenMode::Read, mine), 0);
    // An flock lock belongs to the open file, not to the process, so two separate opens compete
    // here as two programs would.
    ASSERT_EQ(DosOpen(Dir + "exitinfo.bbs", DosOpenMode::ReadWrite, other), 0);
    ASSERT_EQ(DosLock(mine), 0);
    EXPECT_NE(flock(other.Handle, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_EQ(DosTryLock(other), 33) << "held: a lock violation, at once";
    ASSERT_EQ(DosUnlock(mine), 0);
    EXPECT_EQ(DosTryLock(other), 0);
    EXPECT_EQ(DosTryLock(mine), 33);
    ASSERT_EQ(DosUnlock(other), 0);
    // This succeeds only if the refused DosTryLock(mine) left no lock behind.
    EXPECT_EQ(flock(other.Handle, LOCK_EX | LOCK_NB), 0);
    (void)DosClose(mine);
    (void)DosClose(other);
}

TEST(EnvironmentTest, VariablesAndTheProgramsOwnPath) {
    setenv("SKORIV_FILES_TEST", "On", 1);
    EXPECT_EQ(DosGetEnv("SKORIV_FILES_TEST"), "On");
    unsetenv("SKORIV_FILES_TEST");
    EXPECT_EQ(DosGetEnv("SKORIV_FILES_TEST"), "");
    const std::string path = DosProgramPath();
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(std::filesystem::path(path).filename(), "files_test");
}

TEST_F(FilesTest, TheProgramPathIsThePathItWasStartedByWhenThatNamesADirectory) {
    // Started through a link in a door directory: the door directory, not the link's target.
    std::string cwd;
    ASSERT_EQ(DosGetCurrentDir(cwd), 0);
    ASSERT_EQ(DosChangeDir(Dir), 0);
    SetProgramPath("door/skoriv");
    // Nothing here creates "door": the path is put together from the current directory and the
    // given text, without needing to exist.
    EXPECT_EQ(DosProgramPath(),
              std::filesystem::path(Dir).lexically_normal().string() + "door/skoriv");
    SetProgramPath("/bbs/doors/skoriv/skoriv");
    EXPECT_EQ(DosProgramPath(), "/bbs/doors/skoriv/skoriv");
    // Found on the search path: the executable itself.
    SetProgramPath("skoriv");
    // The last path set stays for the whole process. As this one leads back to the executable,
    // EnvironmentTest gets the answer it expects in either order.
    EXPECT_EQ(std::filesystem::path(DosProgramPath()).filename(), "files_test");
    ASSERT_EQ(DosChangeDir(cwd), 0);
}

// --- Text files ----------------------------------------------------------------------------

struct TextCase {
    const char* Name;
    std::string Bytes;
    std::size_t Width;
    Names Lines;
};

// Reads the way the door does: while not at the end, read a line.
Names ReadAll(const std::string& path, std::size_t bufferSize, std::size_t width) {
    TextFile t;
    EXPECT_EQ(TextOpenRead(path, t, bufferSize), 0);
    Names lines;
    std::string line;
    // The limit of 100 lines ends the loop if TextEof never turns true, so such a reader fails a
    // comparison instead of hanging.
    while (!TextEof(t) && lines.size() < 100) {
        EXPECT_EQ(TextReadLine(t, line, width), 0);
        lines.push_back(line);
    }
    EXPECT_EQ(TextReadLine(t, line, width), 0) << "reading past the end is no error";
    EXPECT_EQ(line, "");
    EXPECT_EQ(TextClose(t), 0);
    return lines;
}

TEST_F(FilesTest, TextLinesEndAtCarriageReturns) {
    const std::string longLine(100'000, 'x');
    // In the last case the first MaxTextLineBytes characters make one line, cut to "yyy", and the
    // 3 left over make the next, so the bound applies before the width. The 100 000 character line
    // has to stay within that bound.
    const TextCase cases[] = {
        {"CR LF", "one\r\ntwo\r\n", 255, {"one", "two"}},
        {"CR only", "one\rtwo\r", 255, {"one", "two"}},
        {"LF only is one long line", "a\nb\nc\n", 255, {"a\nb\nc\n"}},
        {"one LF after CR belongs to it", "a\r\n\nb\r\n", 255, {"a", "\nb"}},
        {"empty lines and no last CR", "one\r\n\r\nthree", 255, {"one", "", "three"}},
        {"Ctrl-Z ends the text", "one\r\ntw\x1Ao\r\nthree\r\n", 255, {"one", "tw"}},
        {"Ctrl-Z alone", "\x1A", 255, {}},
        {"empty file", "", 255, {}},
        {"cut to width, rest skipped", "abcdefgh\r\nxy\r\n", 5, {"abcde", "xy"}},
        {"width 1", "Yes\r\nsecret\r\n", 1, {"Y", "s"}},
        {"NUL bytes are characters",
         std::string("a\0b\r\n\0\r\n", 8),
         255,
         {std::string("a\0b", 3), std::string(1, '\0')}},
        {"a 100 000 character line", longLine + "\r\nend\r\n", 255, {std::string(255, 'x'), "end"}},
        {"a line beyond the bound goes on as the next",
         std::string(MaxTextLineBytes + 3, 'y') + "\r\nend",
         3,
         {"yyy", "yyy", "end"}},
    };
    // Small buffers put every line end across a buffer boundary somewhere.
    for (std::size_t bufferSize : {1, 2, 3, 128, 4096}) {
        // With a 2-byte buffer "one\r\ntwo" arrives as "on", "e\r", "\nt", "wo", so the reader
        // must remember across a refill that an LF after CR is dropped.
        for (const TextCase& c : cases) {
            HostWrite("text.txt", c.Bytes);
            EXPECT_EQ(ReadAll(Dir + "TEXT.TXT", bufferSize, c.Width), c.Lines)
                << c.Name << ", buffer " << bufferSize;
        }
    }
}

TEST_F(FilesTest, TextReadErrorsAreReportedOnceAndEndTheText) {
    mkdir((Dir + "folder").c_str(), 0755);
    TextFile t;
    EXPECT_EQ(TextOpenRead(Dir + "folder", t), 5) << "a directory is not read as text";
    EXPECT_EQ(TextOpenRead(Dir + "missing.cfg", t), 2);

    // A handle that cannot be read: the error comes out of the next line read, once.
    HostWrite("text.txt", "line\r\n");
    TextFile w;
    // TextOpenRead would open the file for reading, so a write-only descriptor is put in by hand
    // to make the first read fail.
    w.File.Handle = open((Dir + "text.txt").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(w.File.Handle, 0);
    std::string line = "stale";
    EXPECT_FALSE(TextEof(w)) << "the failure must reach the reader, not look like the end";
    EXPECT_EQ(TextReadLine(w, line), 5);
    EXPECT_EQ(line, "");
    // Once the error has been handed out the text counts as ended, so a loop like the one in
    // ReadAll stops.
    EXPECT_TRUE(TextEof(w));
    EXPECT_EQ(TextReadLine(w, line), 0);
    EXPECT_EQ(TextClose(w), 0);

    TextFile never;
    // A TextFile never opened answers 103, file not open, where a closed DosFile answers 6.
    EXPECT_EQ(TextReadLine(never, line), 103);
    EXPECT_EQ(TextClose(never), 103);
}

} // namespace
