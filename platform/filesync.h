#pragma once
// Commit to disk, as DOS function 68h did: what was written through a handle reaches the disk
// before the call returns. Used where a file is replaced under a temporary name, so that the
// rename never puts an unwritten file in place of a good one.
#include "platform/files.h"
#include <functional>
#include <string>
#include <string_view>

int DosCommit(DosFile& f);                     // DOS error number, 0 on success
int DosCommitDirectory(std::string_view name); // the directory entry of name (after a rename)
// Gives f the permission bits of the existing file like (nothing when it does not exist), so a
// file put in another's place keeps what the host allowed on it.
int DosCopyPermissions(std::string_view like, DosFile& f);
// The owner, group and mode a file put at like must have given to f (HostGiveOwner): like is
// the file f takes the place of, or the directory f was made in; the mode only withMode. 0, or
// the DOS error number (5 when this process may not give them).
int DosGiveOwner(std::string_view like, DosFile& f, bool withMode = true);
// Whether a file this process makes at like could be given them (HostCanGiveOwner).
bool DosCanGiveOwner(std::string_view like);

// ---------------------------------------------------------------------------------------------
// A file replaced whole: the one way every program here puts a new file in another's place.
// The temporary is made exclusively and never through a link, written, given its owner or mode,
// committed and closed, renamed over the target, and the directory committed. Until the rename
// the target is untouched; on any failure before it the temporary is removed. Paths are exact
// (the caller resolves DOS names).

// The steps in order, as the test hook names the step about to be done.
enum class ReplaceStep { Create, Write, Owner, Commit, Close, Rename, CommitDirectory };

// What the new file takes over from like (the target, unless named otherwise).
enum class ReplaceOwner {
    AsMade,            // the mode it was made with, the process's owner
    ModeOfLike,        // like's permission bits, when like exists (DosCopyPermissions)
    OwnerAndMode,      // like's owner, group and mode, or a new file its directory's owner and
                       // group (HostGiveOwner); a refusal fails the replace
    OwnerOnly,         // the same without the mode
    OwnerAndModeIfCan, // as OwnerAndMode, but a refusal leaves the file this process's
};

struct ReplaceHow {
    std::string Temporary; // exact path of the temporary, in the target's directory
    unsigned Mode = 0644;  // the temporary's permissions when made (less the umask)
    ReplaceOwner Owner = ReplaceOwner::AsMade;
    std::string Like; // whose owner or mode; empty: the target
    // A regular file under the temporary's name is a stale one and is removed first. Anything
    // else there (a link) is refused and left, unless RemoveAnyTemporary: then it is removed.
    bool RemoveAnyTemporary = false;
    void (*AfterStep)() = nullptr; // called after create, write, commit, rename, directory commit
};

// The new file's bytes: written to the open temporary, 0 or the DOS error.
using ReplaceWriter = std::function<int(DosFile&)>;

// 0, or the DOS error of the step that failed (failedAt, when given, says which). A directory
// that cannot be committed after the rename is no failure: the file is in place.
int ReplaceFileWhole(const std::string& target, const ReplaceHow& how, const ReplaceWriter& write,
                     ReplaceStep* failedAt = nullptr);
