// The idle wait's sleep on Windows: WaitForMultipleObjects on the handles behind the numbers the
// keyboard and the caller's line hand the wait (platform/win/waitable.h). The sleep is alertable,
// so that a call queued to this thread (the console's control handler's) ends it as a signal
// ends poll(2) on a POSIX host.
#include "platform/wait_internal.h"
#include "platform/win/waitable.h"

#include <algorithm>

int WaitForDescriptors(std::span<const int> fds, unsigned timeoutMilliseconds) {
    HANDLE watched[8];
    DWORD count = 0;
    for (int fd : fds) {
        const HANDLE h = WaitableHandle(fd);
        if (!h || count == std::size(watched)) continue;
        watched[count++] = h;
    }
    const DWORD timeout = std::min<DWORD>(timeoutMilliseconds, INFINITE - 1);
    const DWORD r = count == 0 ? SleepEx(timeout, TRUE)
                               : WaitForMultipleObjectsEx(count, watched, FALSE, timeout, TRUE);
    if (r == WAIT_IO_COMPLETION) return -1; // a signal is for the door to see now
    if (r == WAIT_TIMEOUT || (count == 0 && r == 0)) return 0;
    if (r >= WAIT_OBJECT_0 && r < WAIT_OBJECT_0 + count) return 1;
    return -1;
}
