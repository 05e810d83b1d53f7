// The idle wait's sleep on a POSIX host: poll(2) on the keyboard's and the caller's line's
// descriptors (platform/waitevent.cpp holds the wait itself).
#include "platform/wait_internal.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <poll.h>

int WaitForDescriptors(std::span<const int> fds, unsigned timeoutMilliseconds) {
    pollfd watched[8];
    nfds_t count = 0;
    for (int fd : fds) {
        if (fd < 0 || count == std::size(watched)) continue;
        watched[count++] = pollfd{fd, POLLIN | POLLPRI, 0};
    }
    const int timeout = int(std::min<unsigned>(timeoutMilliseconds, INT_MAX));
    const int ready = poll(watched, count, timeout);
    if (ready < 0) return -1; // EINTR: a signal is for the door to see now
    return ready;
}
