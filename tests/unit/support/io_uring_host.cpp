/*
 * Sets up a real one-entry ring and closes it again, keeping only the answer.
 */
#include "unit/support/io_uring_host.h"

#include <linux/io_uring.h>
#include <sys/syscall.h>
#include <unistd.h>

bool HostHasIoUring() {
    io_uring_params p{};
    const int fd = int(syscall(__NR_io_uring_setup, 1, &p));
    if (fd < 0) return false;
    close(fd);
    return true;
}
