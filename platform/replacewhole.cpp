// ReplaceFileWhole: the steps of a whole-file replace in their order, the same on every host; the
// host's own steps (the temporary made, renamed over the target, removed) are its filesync's.
// The owners handed on through the host's files.
#include "platform/filesync.h"
#include "platform/filesync_internal.h"
#include "platform/hostfiles.h"
#include <string>

int DosGiveOwner(std::string_view like, DosFile& f, bool withMode) {
    if (f.Handle < 0) return DosBadHandle;
    return HostGiveOwner(DosResolveName(like), f.Handle, withMode);
}

bool DosCanGiveOwner(std::string_view like) {
    return HostCanGiveOwner(DosResolveName(like));
}

int (*ReplaceStepHook)(ReplaceStep next) = nullptr;

namespace {

int Fault(ReplaceStep next) {
    return ReplaceStepHook ? ReplaceStepHook(next) : 0;
}

int GiveOwner(const ReplaceHow& how, const std::string& like, DosFile& f) {
    switch (how.Owner) {
    case ReplaceOwner::AsMade:
        return 0;
    case ReplaceOwner::ModeOfLike:
        return DosCopyPermissions(like, f);
    case ReplaceOwner::OwnerAndMode:
        return HostGiveOwner(like, f.Handle, true);
    case ReplaceOwner::OwnerOnly:
        return HostGiveOwner(like, f.Handle, false);
    case ReplaceOwner::OwnerAndModeIfCan:
        (void)HostGiveOwner(like, f.Handle, true); // one that stays this process's still goes in
        return 0;
    }
    return 0;
}

} // namespace

int ReplaceFileWhole(const std::string& target, const ReplaceHow& how, const ReplaceWriter& write,
                     ReplaceStep* failedAt) {
    const std::string& like = how.Like.empty() ? target : how.Like;
    ReplaceStep step = ReplaceStep::Create;
    auto after = [&] {
        if (how.AfterStep) how.AfterStep();
    };
    DosFile f;
    DosFileGuard guard{f}; // the after-step call may end the call by a halt
    int e = Fault(step);
    if (e == 0) e = ReplaceCreateTemporary(how, f);
    after();
    if (e != 0) { // what stands under the temporary's name is not ours: it stays
        if (failedAt) *failedAt = step;
        return e;
    }
    // Each step in turn while they succeed; the one that failed is named.
    auto run = [&](ReplaceStep next, const std::function<int()>& action) {
        if (e != 0) return;
        step = next;
        e = Fault(next);
        if (e == 0) e = action();
    };
    run(ReplaceStep::Write, [&] { return write(f); });
    if (e == 0) after();
    run(ReplaceStep::Owner, [&] { return GiveOwner(how, like, f); });
    run(ReplaceStep::Commit, [&] { return DosCommit(f); });
    if (e == 0) after();
    {
        // Closed on every way on, and its error counted only when all before it went well.
        const int fault = e == 0 ? Fault(ReplaceStep::Close) : 0;
        const int closed = DosClose(f);
        if (e == 0) {
            step = ReplaceStep::Close;
            e = fault != 0 ? fault : closed;
        }
    }
    run(ReplaceStep::Rename, [&] { return ReplaceRenameOver(how.Temporary, target); });
    if (e != 0) {
        ReplaceRemoveTemporary(how.Temporary);
        if (failedAt) *failedAt = step;
        return e;
    }
    after();
    // The rename is done: a directory that cannot be committed leaves the new file in place.
    if (Fault(ReplaceStep::CommitDirectory) == 0) DosCommitDirectory(target);
    after();
    return 0;
}

// Declared with the host's files; made here, on the one replace, so hostfiles includes nothing
// of filesync's.
int HostReplaceFile(const std::string& path, const std::string& temporary, std::string_view bytes) {
    ReplaceHow how;
    how.Temporary = temporary;
    how.Owner = ReplaceOwner::OwnerAndModeIfCan; // a page that stays this process's still goes in
    how.RemoveAnyTemporary = true;
    return ReplaceFileWhole(path, how,
                            [&](DosFile& f) { return DosWrite(f, bytes.data(), bytes.size()); });
}
