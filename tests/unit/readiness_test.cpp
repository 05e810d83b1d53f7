// The readiness watch on socket pairs and a regular file, and the way it falls back.
#include "platform/readiness.h"
#include "unit/support/io_uring_host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Reads everything the descriptor holds now; what was read.
std::string ReadNow(int fd) {
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
        got.append(buf, std::size_t(n));
    return got;
}

struct ReadinessTest : ::testing::Test {
    int sv[2] = {-1, -1};
    void SetUp() override {
        if (!HostHasIoUring()) GTEST_SKIP() << "io_uring is not available on this host";
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    }
    void TearDown() override {
        ReadinessSetAvailable(true);
        for (int fd : sv)
            if (fd >= 0) close(fd);
    }
};

TEST_F(ReadinessTest, ASocketsWatchSaysMaybeOnlyAfterInputOrHangup) {
    const int w = ReadinessWatch(sv[0]);
    ASSERT_GE(w, 0);
    EXPECT_TRUE(ReadinessMaybeReadable(w)); // what came before the watch is not known
    EXPECT_EQ(ReadNow(sv[0]), "");
    ReadinessDrained(w);
    EXPECT_FALSE(ReadinessMaybeReadable(w));
    EXPECT_FALSE(ReadinessMaybeReadable(w));

    ASSERT_EQ(write(sv[1], "k", 1), 1);
    EXPECT_TRUE(ReadinessMaybeReadable(w));
    EXPECT_TRUE(ReadinessMaybeReadable(w)); // until the caller says it read all
    EXPECT_EQ(ReadNow(sv[0]), "k");
    ReadinessDrained(w);
    EXPECT_FALSE(ReadinessMaybeReadable(w));

    // More separate arrivals than the completion ring holds, without a look: none is lost, and
    // the watch goes on after them.
    std::string sent;
    for (int i = 0; i < 160; i++) {
        const char ch = char('a' + i % 26);
        ASSERT_EQ(write(sv[1], &ch, 1), 1);
        sent += ch;
    }
    EXPECT_TRUE(ReadinessMaybeReadable(w));
    EXPECT_EQ(ReadNow(sv[0]), sent);
    ReadinessDrained(w);
    EXPECT_FALSE(ReadinessMaybeReadable(w));
    ASSERT_EQ(write(sv[1], "z", 1), 1);
    EXPECT_TRUE(ReadinessMaybeReadable(w));
    EXPECT_EQ(ReadNow(sv[0]), "z");
    ReadinessDrained(w);

    // The far end sends its last bytes and hangs up: the read that takes them does not show
    // the end behind them, so the watch goes on saying maybe.
    ASSERT_EQ(write(sv[1], "bye", 3), 3);
    close(sv[1]);
    sv[1] = -1;
    EXPECT_TRUE(ReadinessMaybeReadable(w));
    EXPECT_EQ(ReadNow(sv[0]), "bye");
    ReadinessDrained(w);
    EXPECT_TRUE(ReadinessMaybeReadable(w));
    ReadinessUnwatch(w);
}

TEST_F(ReadinessTest, WhatCannotBeWatchedAnswersMaybeEveryTime) {
    char path[] = "/tmp/readiness-test-XXXXXX";
    const int file = mkstemp(path);
    ASSERT_GE(file, 0);
    unlink(path);
    struct Case {
        const char* Name;
        int Fd;
        bool Available;
    } cases[] = {
        {"a regular file", file, true},
        {"no descriptor", -1, true},
        {"a socket without io_uring", sv[0], false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ReadinessSetAvailable(c.Available);
        const int w = ReadinessWatch(c.Fd);
        for (int look = 0; look < 3; look++) {
            EXPECT_TRUE(ReadinessMaybeReadable(w));
            ReadinessDrained(w);
        }
        if (!c.Available) {
            EXPECT_EQ(w, -1);
            EXPECT_EQ(ReadinessRingFd(), -1);
        }
        ReadinessUnwatch(w);
        EXPECT_EQ(ReadinessRingFd(), -1);
    }
    close(file);
}

TEST_F(ReadinessTest, TheRingIsCloseOnExecAndLetsGoOfAStoppedWatchsFile) {
    int other[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, other), 0);
    const int a = ReadinessWatch(sv[0]);
    const int b = ReadinessWatch(other[0]);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    ASSERT_GE(ReadinessRingFd(), 0);
    EXPECT_NE(fcntl(ReadinessRingFd(), F_GETFD) & FD_CLOEXEC, 0);

    // Stopped and closed: the far end sees the end of the line, the ring holds nothing open.
    ReadinessUnwatch(a);
    close(sv[0]);
    sv[0] = -1;
    pollfd p{sv[1], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 2000), 1);
    char c;
    EXPECT_EQ(read(sv[1], &c, 1), 0);

    // The other watch goes on; the ring goes with it.
    ReadinessDrained(b);
    ASSERT_EQ(write(other[1], "x", 1), 1);
    EXPECT_TRUE(ReadinessMaybeReadable(b));
    EXPECT_GE(ReadinessRingFd(), 0);
    ReadinessUnwatch(b);
    EXPECT_EQ(ReadinessRingFd(), -1);
    close(other[0]);
    close(other[1]);
}

} // namespace
