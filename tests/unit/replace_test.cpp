// Every file the programs replace whole, put through the steps of ReplaceFileWhole: failed at
// each step or killed before it, the file is the old one or the new one, never a mix, and a
// failure leaves no temporary behind.
#include "door/exitcodes.h"
#include "door/exitinfo.h"
#include "game/walls_internal.h"
#include "game/wallstore.h"
#include "platform/filesync_internal.h"
#include "platform/hostfiles.h"
#include "setup/setupform.h"
#include "unit/support/ends_files.h"
#include "walltool/wallfiles.h"

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One caller's file: what stands there before, and the run that replaces it.
struct Caller {
    const char* Name;
    std::string Target;    // in the working directory
    std::string Temporary; // the name its temporary is made under
    int Call;              // which replace of the run puts Target in place (1 = the first)
    bool LinkRemoved;      // a link under the temporary's name is removed, not refused
    Bytes Old;
    std::function<int()> Run; // 0, or what the failure was (a halt's exit code, a DOS error)
};

int ExitCodeOf(const std::function<void()>& body) {
    const int code = HaltCodeOf(body);
    return code == -1 ? 0 : code;
}

Bytes BytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::vector<Caller> Callers() {
    const std::string wallTemporary = "SKW" + std::to_string(::getpid()) + ".TMP";
    return {
        {"wall list", WallListFile, WallListNewFile, 1, false,
         BytesOf(WallListPrefix(1) + "The Main Wall\r\n"),
         [] { return AddToWallList(2, WallListPrefix(2) + "A Second Wall"); }},
        // The backup is made first, then EXITINFO.BBS in the RA 2.00 layout.
        {"EXITINFO.BBS", "EXITINFO.BBS", "EXITINFO.$$$", 2, false, Bytes(1493, 0x5A),
         [] { return ExitCodeOf(ConvertExitInfo); }},
        {"skorwall's wall", "WALL1.SKV", wallTemporary, 1, false, BytesOf("old wall\r\n"),
         [] { return ReplaceWholeFile("WALL1.SKV", "new wall\r\n"); }},
        {"site page", "page.html", "SKW1.TMP", 1, true, BytesOf("<p>old</p>"),
         [] { return HostReplaceFile("page.html", "SKW1.TMP", "<p>new</p>"); }},
        {"skoriv.cfg", "skoriv.cfg", "SKORIV.$$$", 1, true, BytesOf("Old\r\nOld\r\nN\r\n\r\n"),
         [] { return ExitCodeOf([] {
                  WriteConfig({"New Sysop", "New BBS", 'N', ""});
              }); }},
    };
}

constexpr ReplaceStep Steps[] = {
    ReplaceStep::Create, ReplaceStep::Write,  ReplaceStep::Owner,          ReplaceStep::Commit,
    ReplaceStep::Close,  ReplaceStep::Rename, ReplaceStep::CommitDirectory};

// The hook's plan: at step At of replace number Call, fail with Error, or kill the process.
int CallsSeen = 0;
int FaultCall = 0;
ReplaceStep FaultAt = ReplaceStep::Create;
bool KillThere = false;
std::vector<ReplaceStep> StepsOfCall; // the steps replace number FaultCall went through

int PlannedFault(ReplaceStep next) {
    if (next == ReplaceStep::Create) CallsSeen++;
    if (CallsSeen != FaultCall) return 0;
    StepsOfCall.push_back(next);
    if (next != FaultAt) return 0;
    if (KillThere) ::kill(::getpid(), SIGKILL);
    return CriticalWriteFault;
}

void Plan(int call, ReplaceStep at, bool kill) {
    CallsSeen = 0;
    FaultCall = call;
    FaultAt = at;
    KillThere = kill;
    StepsOfCall.clear();
    ReplaceStepHook = PlannedFault;
}

class ReplaceTest : public EndsFixture {
  protected:
    void TearDown() override {
        ReplaceStepHook = nullptr;
        EndsFixture::TearDown();
    }
    void Start(const Caller& c) {
        ClearDir();
        ResetDoorWorld();
        WriteBytes(Dir / c.Target, c.Old);
    }
    // The target as a run without faults leaves it; every step of its replace was gone through.
    Bytes NewBytes(const Caller& c) {
        Start(c);
        Plan(c.Call, ReplaceStep(-1), false);
        EXPECT_EQ(c.Run(), 0);
        EXPECT_EQ(StepsOfCall, std::vector<ReplaceStep>(std::begin(Steps), std::end(Steps)));
        ReplaceStepHook = nullptr;
        Bytes now = ReadBytes(Dir / c.Target);
        EXPECT_NE(now, c.Old);
        return now;
    }
};

TEST_F(ReplaceTest, AFailedStepLeavesTheOldFileAndNoTemporary) {
    for (const Caller& c : Callers()) {
        SCOPED_TRACE(c.Name);
        const Bytes after = NewBytes(c);
        for (ReplaceStep step : Steps) {
            SCOPED_TRACE(int(step));
            Start(c);
            Plan(c.Call, step, false);
            const int result = c.Run();
            ReplaceStepHook = nullptr;
            ASSERT_FALSE(StepsOfCall.empty()) << "the replace was never reached";
            if (step == ReplaceStep::CommitDirectory) { // the file is in place by then
                EXPECT_EQ(result, 0);
                EXPECT_EQ(ReadBytes(Dir / c.Target), after);
            } else {
                EXPECT_NE(result, 0);
                EXPECT_EQ(ReadBytes(Dir / c.Target), c.Old);
            }
            EXPECT_FALSE(fs::exists(fs::symlink_status(Dir / c.Temporary)));
        }
    }
}

TEST_F(ReplaceTest, AKillBetweenStepsLeavesTheOldFileOrTheNewOne) {
    for (const Caller& c : Callers()) {
        SCOPED_TRACE(c.Name);
        const Bytes after = NewBytes(c);
        for (ReplaceStep step : Steps) {
            SCOPED_TRACE(int(step));
            Start(c);
            const pid_t pid = ::fork();
            if (pid == 0) {
                Plan(c.Call, step, true);
                c.Run();
                ::_exit(0);
            }
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            ASSERT_TRUE(WIFSIGNALED(status)) << "the writer was not killed there";
            // Until the rename the old file stands; after it the new one, whole.
            EXPECT_EQ(ReadBytes(Dir / c.Target),
                      step == ReplaceStep::CommitDirectory ? after : c.Old);
        }
    }
}

// What stands under the temporary's name: a stale file is removed and the replace goes on; a
// link is never written through, and is either refused and left, or removed, as each program
// always did.
TEST_F(ReplaceTest, WhatStandsUnderTheTemporaryNameIsNeverWrittenThrough) {
    for (const Caller& c : Callers()) {
        SCOPED_TRACE(c.Name);
        const Bytes after = NewBytes(c);

        Start(c);
        WriteBytes(Dir / c.Temporary, BytesOf("stale"));
        EXPECT_EQ(c.Run(), 0);
        EXPECT_EQ(ReadBytes(Dir / c.Target), after);
        EXPECT_FALSE(fs::exists(fs::symlink_status(Dir / c.Temporary)));

        Start(c);
        const fs::path outside = Dir / "outside";
        WriteBytes(outside, BytesOf("not ours"));
        fs::create_symlink(outside, Dir / c.Temporary);
        const int result = c.Run();
        EXPECT_EQ(ReadBytes(outside), BytesOf("not ours"));
        if (c.LinkRemoved) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(ReadBytes(Dir / c.Target), after);
            EXPECT_FALSE(fs::exists(fs::symlink_status(Dir / c.Temporary)));
        } else {
            EXPECT_NE(result, 0);
            EXPECT_EQ(ReadBytes(Dir / c.Target), c.Old);
            EXPECT_TRUE(fs::is_symlink(Dir / c.Temporary));
        }
    }
}

} // namespace
