#pragma once
// Commit to disk, as DOS function 68h did: what was written through a handle reaches the disk
// before the call returns. Used where a file is replaced under a temporary name, so that the
// rename never puts an unwritten file in place of a good one.
#include "platform/files.h"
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
