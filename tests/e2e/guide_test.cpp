// The sysop's guide, followed step by step: install, make a door directory from the template,
// start the door through the link and the start script the way each host does, and have a caller
// write on the wall through each kind of line the guide describes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "e2e/support/harness.h"

namespace fs = std::filesystem;

namespace {

// `make install` into a staging prefix, then a door directory as the guide makes it.
struct GuideDoor {
    std::string Root = MakeTempDir();
    std::string Prefix = Root + "/prefix";
    std::string Door = Root + "/door";

    GuideDoor() {
        const std::string install = "DESTDIR= cmake --install '" + std::string(SKORIV_BUILD_DIR) +
                                    "' --prefix '" + Prefix + "' >/dev/null";
        EXPECT_EQ(std::system(install.c_str()), 0);
        fs::copy(Prefix + "/share/skoriv/door-template", Door, fs::copy_options::recursive);
        fs::create_symlink(Prefix + "/bin/skoriv", Door + "/skoriv");
        NodeOptions node;
        node.Port = "COM2"; // any COM port: the start script maps them all to the line
        WriteNodeFiles(Door, node);
    }

    // A host's command line, as a script in the door directory.
    std::string Wrapper(const std::string& name, const std::string& command) {
        const std::string path = Door + "/" + name;
        WriteFile(path, "#!/bin/sh\n" + command + "\n");
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }
};

void ExpectEntryOnTheWall(const GuideDoor& g, const std::string& text) {
    const std::string wall = ReadFile(g.Door + "/WALL1.SKV");
    EXPECT_NE(wall.find("\x1b[37mFrom: Demo Caller\r\n\x1b[32m" + text + "\r\n"), std::string::npos)
        << wall;
}

TEST(Guide, StandardInputAndOutputBehindAPseudoTerminal) {
    // Synchronet, Mystic and ENiGMA's io: stdio: the host's forkpty is the caller's line.
    GuideDoor g;
    DoorProcess p;
    LaunchOptions o;
    o.Program = g.Door + "/skoriv.sh";
    o.WorkDir = g.Root; // the script finds its own directory
    ASSERT_TRUE(Launch(o, p));
    VisitAndWriteOnWallOne(p, /*callerOnLine=*/false, "Standard I/O", 15000);
    EXPECT_EQ(WaitForExit(p, 20000), 0);
    EXPECT_EQ(p.SysopBytes.find("Fossil not installed"), std::string::npos);
    ExpectEntryOnTheWall(g, "Standard I/O");
}

TEST(Guide, AnInheritedSocket) {
    GuideDoor g;
    DoorProcess p;
    LaunchOptions o;
    o.Program = g.Wrapper("host.sh", "exec \"$(dirname \"$0\")/skoriv.sh\" fd 3");
    o.WorkDir = g.Root;
    o.LineSocket = true;
    ASSERT_TRUE(Launch(o, p));
    VisitAndWriteOnWallOne(p, /*callerOnLine=*/true, "Inherited socket", 15000);
    EXPECT_EQ(WaitForExit(p, 20000), 0);
    ExpectEntryOnTheWall(g, "Inherited socket");
}

TEST(Guide, ATcpConnectionToAPortTheHostListensOn) {
    // ENiGMA's io: socket: the host listens, the door connects to it.
    GuideDoor g;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const int port = ntohs(address.sin_port);

    DoorProcess p;
    LaunchOptions o;
    o.Program =
        g.Wrapper("host.sh", "exec \"$(dirname \"$0\")/skoriv.sh\" tcp " + std::to_string(port));
    o.WorkDir = g.Root;
    ASSERT_TRUE(Launch(o, p));
    // The harness reads its ends without blocking.
    p.LineFd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    ::close(listener);
    ASSERT_GE(p.LineFd, 0);
    VisitAndWriteOnWallOne(p, /*callerOnLine=*/true, "Over TCP", 15000);
    EXPECT_EQ(WaitForExit(p, 20000), 0);
    ExpectEntryOnTheWall(g, "Over TCP");
}

TEST(Guide, APseudoTerminalAsTheSerialDevice) {
    GuideDoor g;
    int master = -1, slave = -1;
    char name[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    DoorProcess p;
    LaunchOptions o;
    o.Program = g.Wrapper("host.sh", "FOSSIL='COM2=" + std::string(name) +
                                         "' exec \"$(dirname \"$0\")/skoriv\"");
    o.WorkDir = g.Door;
    ASSERT_TRUE(Launch(o, p));
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    p.LineFd = master;
    // The door opens the device by its name; ours stays open until it has, or the master would
    // see a hangup before the door arrives.
    ASSERT_TRUE(WaitForCallerText(p, "VORN Software", 15000)) << ScreenDump(p.Sysop);
    ::close(slave);
    VisitAndWriteOnWallOne(p, /*callerOnLine=*/true, "Serial line", 15000);
    EXPECT_EQ(WaitForExit(p, 20000), 0);
    ExpectEntryOnTheWall(g, "Serial line");
}

TEST(Guide, TheLogsLandInTheDoorDirectoryThroughTheLink) {
    // Started through the link, the door keeps its error log beside the link, not the install.
    GuideDoor g;
    fs::remove(g.Door + "/DORINFO1.DEF"); // exit code 4 is an abnormal end: it is logged
    DoorProcess p;
    LaunchOptions o;
    o.Program = g.Door + "/skoriv.sh";
    o.WorkDir = g.Door;
    ASSERT_TRUE(Launch(o, p));
    EXPECT_EQ(WaitForExit(p, 20000), 4);
    const std::string log = ReadFile(g.Door + "/SKORI01.ERR");
    EXPECT_NE(log.find("Cannot Find Dorinfo1.Def"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(g.Prefix + "/bin/SKORI01.ERR"));
}

} // namespace
