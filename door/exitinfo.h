#pragma once
// EXITINFO.BBS conversion: recognised by size, older layouts brought into RemoteAccess 2.00's
// for the call and back into the host's own at the end.
void ConvertExitInfo();
