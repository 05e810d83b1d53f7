// The Windows file services: bytes as written, handles shared between nodes, the walls' lock,
// DOS error numbers from real refusals, names of any case and in UTF-8, the host's files.
#include "platform/files.h"
#include "platform/hostfiles.h"
#include "platform/win/wide.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <windows.h>

namespace {

// A directory of the test's own under the temporary directory, removed with all it holds.
class WinFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        Dir = Utf8FromWide(temp) + "skoriv-files-" + std::to_string(GetCurrentProcessId()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "\\";
        ASSERT_TRUE(CreateDirectoryW(WidePath(Dir).c_str(), nullptr)) << Dir;
    }
    void TearDown() override { RemoveTree(Dir); }

    static void RemoveTree(const std::string& dir) {
        for (const std::string& name : HostDirectoryNames(dir)) {
            const std::wstring path = WidePath(dir + name);
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if (!DeleteFileW(path.c_str())) RemoveTree(dir + name + "\\");
        }
        RemoveDirectoryW(WidePath(dir).c_str());
    }

    void Write(const std::string& name, std::string_view bytes) {
        DosFile f;
        ASSERT_EQ(DosCreate(Dir + name, f), 0) << name;
        ASSERT_EQ(DosWrite(f, bytes.data(), bytes.size()), 0);
        ASSERT_EQ(DosClose(f), 0);
    }
    // A file made under its exact name, as another program makes it (DosCreate gives a new
    // name capitals).
    void WriteExact(const std::string& name, std::string_view bytes) {
        HANDLE h = CreateFileW(WidePath(Dir + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << name;
        DWORD done = 0;
        ASSERT_TRUE(WriteFile(h, bytes.data(), DWORD(bytes.size()), &done, nullptr));
        CloseHandle(h);
    }
    std::string Read(const std::string& name) { return HostReadFile(Dir + name, 1 << 20); }

    std::string Dir;
};

std::string ReadAll(DosFile& f) {
    std::string bytes(4096, '\0');
    std::size_t got = 0;
    EXPECT_EQ(DosRead(f, bytes.data(), bytes.size(), got), 0);
    bytes.resize(got);
    return bytes;
}

} // namespace

// Windows' C runtime translates CR LF and stops at Ctrl-Z in text mode; these handles never do.
TEST_F(WinFilesTest, BytesComeBackAsWritten) {
    const std::string bytes = std::string("line\r\nlf\nctrl-z\x1a after\0nul", 27);
    Write("bytes.bin", bytes);
    DosFile f;
    ASSERT_EQ(DosOpen(Dir + "bytes.bin", DosOpenMode::Read, f), 0);
    int64_t size = 0;
    ASSERT_EQ(DosFileSize(f, size), 0);
    EXPECT_EQ(size, int64_t(bytes.size()));
    EXPECT_EQ(ReadAll(f), bytes);
    ASSERT_EQ(DosSeek(f, 5), 0);
    EXPECT_EQ(ReadAll(f), bytes.substr(5));
    ASSERT_EQ(DosClose(f), 0);

    // A cut keeps the position, as ftruncate does; a create empties what was there.
    ASSERT_EQ(DosOpen(Dir + "bytes.bin", DosOpenMode::ReadWrite, f), 0);
    ASSERT_EQ(DosSeek(f, 2), 0);
    ASSERT_EQ(DosTruncate(f, 4), 0);
    EXPECT_EQ(ReadAll(f), "ne");
    ASSERT_EQ(DosClose(f), 0);
    ASSERT_EQ(DosCreate(Dir + "bytes.bin", f), 0);
    ASSERT_EQ(DosFileSize(f, size), 0);
    EXPECT_EQ(size, 0);
    ASSERT_EQ(DosClose(f), 0);
}

// Several nodes at once: one reads the wall while others append to it and one rewrites the
// wall list in place; no handle keeps another out.
TEST_F(WinFilesTest, ReadersAndWritersShareAFile) {
    Write("WALL1.SKV", "banner\r\n");
    DosFile reader, first, second, rewriter;
    ASSERT_EQ(DosOpen(Dir + "WALL1.SKV", DosOpenMode::Read, reader), 0);
    ASSERT_EQ(DosOpenAppend(Dir + "WALL1.SKV", first), 0);
    ASSERT_EQ(DosOpenAppend(Dir + "WALL1.SKV", second), 0);
    ASSERT_EQ(DosOpen(Dir + "WALL1.SKV", DosOpenMode::ReadWrite, rewriter), 0);
    ASSERT_EQ(DosWrite(first, "one\r\n", 5), 0);
    ASSERT_EQ(DosSeek(second, 0), 0); // an appending handle writes at the end wherever it stands
    ASSERT_EQ(DosWrite(second, "two\r\n", 5), 0);
    ASSERT_EQ(DosWrite(first, "three\r\n", 7), 0);
    EXPECT_EQ(ReadAll(reader), "banner\r\none\r\ntwo\r\nthree\r\n");
    ASSERT_EQ(DosWrite(rewriter, "B", 1), 0);
    ASSERT_EQ(DosSeek(reader, 0), 0);
    EXPECT_EQ(ReadAll(reader), "Banner\r\none\r\ntwo\r\nthree\r\n");
    for (DosFile* f : {&reader, &first, &second, &rewriter})
        EXPECT_EQ(DosClose(*f), 0);
}

// The walls' lock: a second handle, of this process or another node's, is refused with 33 while
// the first holds it; the waiting lock gets it when the holder lets go, and a close lets go too.
TEST_F(WinFilesTest, TheLockKeepsASecondHandleOut) {
    DosFile holder, other;
    bool created = false;
    ASSERT_EQ(DosOpenOrCreate(Dir + "SKORIV.LCK", DosOpenMode::ReadWrite, holder, created), 0);
    EXPECT_TRUE(created);
    ASSERT_EQ(DosOpenOrCreate(Dir + "skoriv.lck", DosOpenMode::ReadWrite, other, created), 0);
    EXPECT_FALSE(created) << "the second node opens the first one's file";

    ASSERT_EQ(DosLock(holder), 0);
    EXPECT_EQ(DosTryLock(other), DosLockViolation);
    EXPECT_EQ(DosTryLock(other), DosLockViolation) << "refused again, not queued";
    ASSERT_EQ(DosUnlock(holder), 0);
    ASSERT_EQ(DosTryLock(other), 0);
    EXPECT_EQ(DosTryLock(holder), DosLockViolation);

    std::atomic<bool> released{false};
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        released = true;
        EXPECT_EQ(DosUnlock(other), 0);
    });
    EXPECT_EQ(DosLock(holder), 0);
    EXPECT_TRUE(released) << "the lock waited for the holder";
    letGo.join();
    EXPECT_EQ(DosUnlock(other), 0) << "a handle without the lock unlocks as it is";

    ASSERT_EQ(DosClose(holder), 0); // closed while locked
    EXPECT_EQ(DosTryLock(other), 0);
    EXPECT_EQ(DosClose(other), 0);
}

// Refusals as the door's DOS error numbers, each from what the system really answered.
TEST_F(WinFilesTest, RefusalsComeBackAsDosErrors) {
    Write("there.txt", "x");
    ASSERT_TRUE(CreateDirectoryW(WidePath(Dir + "sub").c_str(), nullptr));
    DosFile f;
    struct Case {
        const char* what;
        int got;
        int want;
    };
    DosFindInfo info;
    DosFile readOnly, writeOnly;
    ASSERT_EQ(DosOpen(Dir + "there.txt", DosOpenMode::Read, readOnly), 0);
    ASSERT_EQ(DosOpen(Dir + "there.txt", DosOpenMode::Write, writeOnly), 0);
    char byte = 0;
    std::size_t got = 0;
    const Case cases[] = {
        {"missing file", DosOpen(Dir + "missing.txt", DosOpenMode::Read, f), DosFileNotFound},
        {"missing directory", DosOpen(Dir + "nodir\\x.txt", DosOpenMode::Read, f), DosPathNotFound},
        {"a directory opened as a file", DosOpen(Dir + "sub", DosOpenMode::Read, f),
         DosAccessDenied},
        {"a device opened as a file", DosOpen("NUL", DosOpenMode::Read, f), DosAccessDenied},
        {"a new file that is there", DosCreateNew(Dir + "THERE.TXT", f), DosFileExists},
        {"a name cut by a NUL", DosCreate(Dir + std::string("cut\0.txt", 8), f), DosFileNotFound},
        {"a wildcard in a name", DosCreate(Dir + "*.txt", f), DosFileNotFound},
        {"find a missing file", DosFindFirst(Dir + "missing.txt", info), DosNoMoreFiles},
        {"find in a missing directory", DosFindFirst(Dir + "nodir\\x.txt", info), DosPathNotFound},
        {"enter a missing directory", DosChangeDir(Dir + "nodir"), DosPathNotFound},
        {"find on a drive that is not there", DosFindFirst("Q:\\DOOR32.SYS", info),
         DosPathNotFound},
        {"enter a drive that is not there", DosChangeDir("Q:\\"), DosPathNotFound},
        {"erase a missing file", DosErase(Dir + "missing.txt"), DosFileNotFound},
        {"read a write-only handle", DosRead(writeOnly, &byte, 1, got), DosAccessDenied},
        {"write a read-only handle", DosWrite(readOnly, "x", 1), DosAccessDenied},
        {"seek before the start", DosSeek(readOnly, -1), DosBadAccessCode},
        {"a closed handle", DosRead(f, &byte, 1, got), DosBadHandle},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;
    EXPECT_EQ(f.Handle, -1);
    EXPECT_EQ(GetFileAttributesW(WidePath(Dir + "cut").c_str()), INVALID_FILE_ATTRIBUTES)
        << "nothing made under the name cut short";
    EXPECT_EQ(DosClose(readOnly), 0);
    EXPECT_EQ(DosClose(writeOnly), 0);
    EXPECT_EQ(DosWriteFailureText(DosSharingViolation), "another program holds it open");
}

// Names: any case finds the entry and says it as it is on disk; a new one is made in capitals;
// UTF-8 names reach the disk as the same characters; "/" and "\" both separate.
TEST_F(WinFilesTest, NamesOfAnyCaseAndInUtf8) {
    WriteExact("Wall1.SKV", "one");
    ASSERT_TRUE(CreateDirectoryW(WidePath(Dir + "Sub").c_str(), nullptr));
    EXPECT_EQ(DosResolveName(Dir + "WALL1.skv"), Dir + "Wall1.SKV");
    EXPECT_EQ(DosResolveName(Dir + "wall2.skv"), Dir + "WALL2.SKV");
    EXPECT_EQ(DosResolveName(Dir + "sub\\/"), Dir + "Sub\\/") << "trailing separators kept";

    const std::string utf8 = "W\xC3\xA4nd \xE2\x82\xAC.txt"; // "Wänd €.txt"
    WriteExact(utf8, "euro");
    EXPECT_NE(GetFileAttributesW((WidePath(Dir) + L"W\u00e4nd \u20ac.txt").c_str()),
              INVALID_FILE_ATTRIBUTES)
        << "the name on disk is the same characters";
    const auto names = HostDirectoryNames(Dir);
    EXPECT_NE(std::find(names.begin(), names.end(), utf8), names.end());
    DosFindInfo info;
    ASSERT_EQ(DosFindFirst(Dir + "w\xC3\xA4ND \xE2\x82\xAC.TXT", info), 0) << "ASCII case only";
    EXPECT_EQ(info.Name, "W\xC3\xA4nd \xE2\x82\xAC.txt");
    EXPECT_EQ(info.Size, 4);
    EXPECT_TRUE(info.IsRegular);
    EXPECT_FALSE(info.IsDirectory);

    std::string slashed = Dir;
    for (char& c : slashed)
        if (c == '\\') c = '/';
    EXPECT_EQ(Read("Wall1.SKV"), "one");
    EXPECT_EQ(HostReadFile(slashed + "Wall1.SKV", 100), "one");

    ASSERT_EQ(HostMakeDirectory(Dir + utf8 + ".d"), 0);
    EXPECT_EQ(HostMakeDirectory(Dir + utf8 + ".d"), DosFileExists);
    std::string before, inside;
    ASSERT_EQ(DosGetCurrentDir(before), 0);
    ASSERT_EQ(DosChangeDir(slashed + utf8 + ".d/"), 0);
    ASSERT_EQ(DosGetCurrentDir(inside), 0);
    EXPECT_EQ(inside, Dir + utf8 + ".d");
    ASSERT_EQ(DosChangeDir(before), 0);
    ASSERT_EQ(DosFindFirst(Dir + utf8 + ".d\\", info), 0);
    EXPECT_TRUE(info.IsDirectory);
    EXPECT_EQ(info.Name, utf8 + ".d");
}

// The host's own files: a rename replaces, a removed name is gone, and a process that has ended
// is gone even while a handle of it stays open (skorwall's stale temporaries are then cleared).
TEST_F(WinFilesTest, HostFilesAndProcesses) {
    Write("a.htm", "new");
    Write("b.htm", "old");
    ASSERT_EQ(HostRenameFile(Dir + "a.htm", Dir + "b.htm"), 0);
    EXPECT_EQ(Read("b.htm"), "new");
    EXPECT_EQ(HostRemoveFile(Dir + "b.htm"), 0);
    EXPECT_EQ(HostRemoveFile(Dir + "b.htm"), DosFileNotFound);
    EXPECT_TRUE(HostIsDirectory(Dir));
    EXPECT_FALSE(HostIsDirectory(Dir + "b.htm"));
    EXPECT_EQ(HostReadFile(Dir + "b.htm", 10), "");

    EXPECT_TRUE(HostProcessRuns(HostProcessId()));
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_list_tests";
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &start, &child));
    ASSERT_EQ(WaitForSingleObject(child.hProcess, 30000), WAIT_OBJECT_0);
    EXPECT_FALSE(HostProcessRuns(long(child.dwProcessId)));
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
}
