#pragma once
// What the Windows twins of files, filesync and hostfiles share: the DOS number of a Win32 error,
// the handle behind a DosFile, a look at a file that follows links, the one replacing move.
#include "platform/files.h"

#include <string>
#include <windows.h>

// A Win32 error (GetLastError) as the DOS error number the door already knows: most are the same
// number (2, 3, 4, 5, 6, 12, 15, 17, 18, 32, 33, 80); a full disk (39, 112) is a disk write
// error (101), a write-protected disk 150, a device's faults 160-162; what has no counterpart is
// access denied, as DOS answered most refusals.
[[nodiscard]] int DosErrorFromWin32(DWORD error);

// A DosFile's number is its handle's value: a kernel handle fits 32 bits on 64-bit Windows too.
inline HANDLE HandleOfDosFile(const DosFile& f) {
    return LongToHandle(f.Handle);
}

// What path is, links followed (a link to a directory is a directory): false, with the error
// in GetLastError, when nothing is there.
bool LookFollowingLinks(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& info);
// The entry itself is a link: a reparse point that stands for another name (a symbolic link, a
// junction), wherever it leads or whether it leads anywhere. A file a cloud service keeps is a
// reparse point of another kind and no link.
bool IsLinkEntry(const std::wstring& path);

// How long a replacing move goes on trying while another program holds the target open
// (Windows refuses to replace a file that is open), and how long it sleeps between tries.
constexpr DWORD ReplaceRetryMilliseconds = 2000;
constexpr DWORD ReplaceRetrySleepMilliseconds = 20;
// from put in to's place in one step (MoveFileExW, replacing, written through), tried again
// while the target is held open (access denied, sharing violation) for ReplaceRetryMilliseconds;
// 0 or the DOS error of the last try.
[[nodiscard]] int MoveReplacing(const std::wstring& from, const std::wstring& to);
