// The least a program can do to echo a caller's keys: a blocking read of the line on
// descriptor 3 and a write of what came back onto it, until the line closes. remote_bench
// times its round trip beside the door's, over the same kind of socket pair, in the same run.
#include <unistd.h>

int main() {
    char buf[256];
    for (;;) {
        const ssize_t n = read(3, buf, sizeof buf);
        if (n <= 0) return 0;
        if (write(3, buf, size_t(n)) != n) return 1;
    }
}
