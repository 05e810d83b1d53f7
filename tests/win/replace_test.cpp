// A file replaced whole on Windows: while readers hold the target, through a failure or a kill at
// each step, over a stale or foreign temporary; the old file or the new one, never a mix.
#include "platform/filesync.h"
#include "platform/filesync_internal.h"
#include "platform/hostfiles.h"
#include "platform/win/wide.h"
#include "platform/win/winfiles.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <windows.h>

namespace {

const std::string OldBytes = "old wall\r\n" + std::string(5000, 'o');
const std::string NewBytes = "new wall\r\n" + std::string(7000, 'n');

class WinReplaceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        ASSERT_GT(GetTempPathW(MAX_PATH, temp), 0u);
        // No process id in the name: the child a kill test starts runs the test again, in the
        // same directory.
        Dir = Utf8FromWide(temp) + "skoriv-replace-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "\\";
        CreateDirectoryW(WidePath(Dir).c_str(), nullptr);
        Target = Dir + "WALL1.SKV";
        How.Temporary = Dir + "WALL1.$$$";
        ASSERT_EQ(Put(OldBytes), 0);
    }
    void TearDown() override {
        ReplaceStepHook = nullptr;
        for (const std::string& name : HostDirectoryNames(Dir)) {
            SetFileAttributesW(WidePath(Dir + name).c_str(), FILE_ATTRIBUTE_NORMAL);
            if (!DeleteFileW(WidePath(Dir + name).c_str()))
                RemoveDirectoryW(WidePath(Dir + name).c_str());
        }
        RemoveDirectoryW(WidePath(Dir).c_str());
    }

    int Put(const std::string& bytes, ReplaceStep* failedAt = nullptr) {
        return ReplaceFileWhole(
            Target, How, [&](DosFile& f) { return DosWrite(f, bytes.data(), bytes.size()); },
            failedAt);
    }
    // The target as the old file, the new one, or anything else (a mix, a part).
    std::string Which() {
        const std::string now = HostReadFile(Target, 1 << 20);
        return now == OldBytes   ? "old"
               : now == NewBytes ? "new"
                                 : std::to_string(now.size()) + " other bytes";
    }
    bool TemporaryLeft() {
        return GetFileAttributesW(WidePath(How.Temporary).c_str()) != INVALID_FILE_ATTRIBUTES;
    }
    // The target open as another program opens it: for reading, sharing reading only, so that
    // Windows refuses to replace it while it is open.
    HANDLE HoldTarget() {
        return CreateFileW(WidePath(Target).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }

    std::string Dir;
    std::string Target;
    ReplaceHow How;
};

ReplaceStep FailingStep;
int FailAt(ReplaceStep next) {
    return next == FailingStep ? DosAccessDenied : 0;
}
ReplaceStep KilledStep;
int KillAt(ReplaceStep next) {
    if (next == KilledStep) ExitProcess(9); // no destructor, no clean-up: as a kill
    return 0;
}

using enum ReplaceStep;

} // namespace

// Windows replaces no file that is open, the door's own readers (which share deleting) as
// much as another program's: the replace waits for a reader that lets go within the bound.
TEST_F(WinReplaceTest, WaitsForAReaderThatLetsGoWithinTheBound) {
    for (const bool doorsOwn : {true, false}) {
        SCOPED_TRACE(doorsOwn ? "the door's reader" : "another program's reader");
        ASSERT_EQ(Put(OldBytes), 0);
        DosFile door;
        HANDLE other = INVALID_HANDLE_VALUE;
        if (doorsOwn)
            ASSERT_EQ(DosOpen(Target, DosOpenMode::Read, door), 0);
        else
            ASSERT_NE(other = HoldTarget(), INVALID_HANDLE_VALUE);
        std::thread letGo([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(ReplaceRetryMilliseconds / 5));
            if (doorsOwn)
                EXPECT_EQ(DosClose(door), 0);
            else
                CloseHandle(other);
        });
        EXPECT_EQ(Put(NewBytes), 0);
        letGo.join();
        EXPECT_EQ(Which(), "new");
        EXPECT_FALSE(TemporaryLeft());
    }
}

// Held past the bound: the replace gives up with the error, the old file whole, the temporary
// gone.
TEST_F(WinReplaceTest, GivesUpOnAReaderThatHoldsOn) {
    DosFile reader;
    ASSERT_EQ(DosOpen(Target, DosOpenMode::Read, reader), 0);
    const auto start = std::chrono::steady_clock::now();
    ReplaceStep failedAt = Create;
    const int e = Put(NewBytes, &failedAt);
    const auto waited = std::chrono::steady_clock::now() - start;
    std::string seen(20000, '\0');
    std::size_t got = 0;
    EXPECT_EQ(DosRead(reader, seen.data(), seen.size(), got), 0);
    EXPECT_TRUE(seen.substr(0, got) == OldBytes) << "the reader read the old file whole";
    ASSERT_EQ(DosClose(reader), 0);
    EXPECT_EQ(e, DosAccessDenied);
    EXPECT_EQ(failedAt, Rename);
    EXPECT_GE(waited, std::chrono::milliseconds(ReplaceRetryMilliseconds)) << "tried again";
    EXPECT_EQ(Which(), "old");
    EXPECT_FALSE(TemporaryLeft());
    EXPECT_EQ(Put(NewBytes), 0) << "the next replace, with the reader gone, goes through";
    EXPECT_EQ(Which(), "new");
}

// A step that fails leaves the old file and no temporary before the rename, the new file after.
TEST_F(WinReplaceTest, AFailedStepLeavesTheOldFileOrTheNew) {
    const ReplaceStep steps[] = {Create, Write, Owner, Commit, Close, Rename, CommitDirectory};
    for (ReplaceStep step : steps) {
        SCOPED_TRACE(int(step));
        ASSERT_EQ(Put(OldBytes), 0);
        FailingStep = step;
        ReplaceStepHook = FailAt;
        ReplaceStep failedAt = CommitDirectory;
        const int e = Put(NewBytes, &failedAt);
        ReplaceStepHook = nullptr;
        if (step == CommitDirectory) {
            EXPECT_EQ(e, 0) << "the file is in place";
            EXPECT_EQ(Which(), "new");
        } else {
            EXPECT_EQ(e, DosAccessDenied);
            EXPECT_EQ(failedAt, step);
            EXPECT_EQ(Which(), "old");
        }
        EXPECT_FALSE(TemporaryLeft());
    }
}

// A kill at each step: the target is the old file or the new one; a temporary left behind is a
// stale one, removed by the next replace.
TEST_F(WinReplaceTest, AKillAtAnyStepLeavesTheOldFileOrTheNew) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ReplaceStep steps[] = {Create, Write, Owner, Commit, Close, Rename, CommitDirectory};
    for (ReplaceStep step : steps) {
        SCOPED_TRACE(int(step));
        ASSERT_EQ(Put(OldBytes), 0);
        KilledStep = step;
        EXPECT_EXIT(
            {
                ReplaceStepHook = KillAt;
                (void)Put(NewBytes);
                ExitProcess(0);
            },
            ::testing::ExitedWithCode(9), "");
        EXPECT_EQ(Which(), step == CommitDirectory ? "new" : "old");
        ASSERT_EQ(Put(NewBytes), 0) << "over what the kill left";
        EXPECT_EQ(Which(), "new");
        EXPECT_FALSE(TemporaryLeft());
    }
}

// What stands under the temporary's name: a stale file is removed; a directory is no temporary
// of ours and stays, the replace refused, unless any may be removed.
TEST_F(WinReplaceTest, WhatStandsUnderTheTemporarysName) {
    HANDLE stale = CreateFileW(WidePath(How.Temporary).c_str(), GENERIC_WRITE, 0, nullptr,
                               CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(stale, INVALID_HANDLE_VALUE);
    CloseHandle(stale);
    EXPECT_EQ(Put(NewBytes), 0);
    EXPECT_EQ(Which(), "new");

    ASSERT_TRUE(CreateDirectoryW(WidePath(How.Temporary).c_str(), nullptr));
    ReplaceStep failedAt = CommitDirectory;
    EXPECT_EQ(Put(OldBytes, &failedAt), DosAccessDenied);
    EXPECT_EQ(failedAt, Create);
    EXPECT_TRUE(HostIsDirectory(How.Temporary));
    EXPECT_EQ(Which(), "new");

    How.RemoveAnyTemporary = true;
    EXPECT_EQ(Put(OldBytes), 0);
    EXPECT_EQ(Which(), "old");
}

// The file put in place keeps the attributes of the one it replaces; a new one has its own.
TEST_F(WinReplaceTest, AReplacedFileKeepsItsAttributes) {
    ASSERT_TRUE(SetFileAttributesW(WidePath(Target).c_str(),
                                   FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
    How.Owner = ReplaceOwner::ModeOfLike;
    ASSERT_EQ(Put(NewBytes), 0);
    EXPECT_NE(GetFileAttributesW(WidePath(Target).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);

    How.Owner = ReplaceOwner::AsMade;
    ASSERT_EQ(Put(OldBytes), 0);
    EXPECT_EQ(GetFileAttributesW(WidePath(Target).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);

    // The wall tool's pages: every owner may be given here, and the attributes go over.
    const std::string page = Dir + "index.htm";
    ASSERT_EQ(HostReplaceFile(page, Dir + "SKW1.TMP", "<p>one</p>"), 0);
    ASSERT_TRUE(SetFileAttributesW(WidePath(page).c_str(), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(HostCanGiveOwner(page));
    ASSERT_EQ(HostReplaceFile(page, Dir + "SKW1.TMP", "<p>two</p>"), 0);
    EXPECT_EQ(HostReadFile(page, 100), "<p>two</p>");
    EXPECT_NE(GetFileAttributesW(WidePath(page).c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
}
