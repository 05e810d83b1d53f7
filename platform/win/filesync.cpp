// Commit to disk through FlushFileBuffers; the host's steps of ReplaceFileWhole on Windows: the
// temporary made by CREATE_NEW (never through a link), and the replacing move, written through
// and tried again for a while when a reader holds the target open.
#include "platform/filesync.h"
#include "platform/filesync_internal.h"
#include "platform/hostfiles.h"
#include "platform/win/wide.h"
#include "platform/win/winfiles.h"

int DosCommit(DosFile& f) {
    if (f.Handle < 0) return DosBadHandle;
    if (FlushFileBuffers(HandleOfDosFile(f))) return 0;
    const int e = DosErrorFromWin32(GetLastError());
    return e == CriticalHardwareFailure ? CriticalWriteFault : e;
}

// A directory cannot be flushed here (only a whole volume can, by an administrator); the move
// that changed it was written through (MOVEFILE_WRITE_THROUGH) before it returned.
int DosCommitDirectory(std::string_view) {
    return 0;
}

// Windows has no permission bits: what a replaced file keeps is its attributes (hidden, system,
// archive), which HostGiveOwner hands on with the mode.
int DosCopyPermissions(std::string_view like, DosFile& f) {
    if (f.Handle < 0) return DosBadHandle;
    return HostGiveOwner(DosResolveName(like), f.Handle, true);
}

int ReplaceCreateTemporary(const ReplaceHow& how, DosFile& f) {
    f.Handle = -1;
    const std::wstring path = WidePath(how.Temporary);
    if (path.empty()) return DosFileNotFound;
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        const bool plainFile =
            (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
        if (!how.RemoveAnyTemporary && !plainFile) return DosAccessDenied;
        // A link to a directory (a junction) is removed as a directory; the link only, never
        // what it leads to.
        const bool removed = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                                 ? RemoveDirectoryW(path.c_str())
                                 : DeleteFileW(path.c_str());
        if (!removed && GetLastError() != ERROR_FILE_NOT_FOUND)
            return DosErrorFromWin32(GetLastError());
    }
    // The mode has no meaning here: the new file takes its directory's permissions.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return DosErrorFromWin32(GetLastError());
    f.Handle = int(HandleToLong(h));
    return 0;
}

int ReplaceRenameOver(const std::string& temporary, const std::string& target) {
    return MoveReplacing(WidePath(temporary), WidePath(target));
}

void ReplaceRemoveTemporary(const std::string& temporary) {
    DeleteFileW(WidePath(temporary).c_str());
}
