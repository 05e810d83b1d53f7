// The Windows build's door under Wine through the test board: its programs and prefix, the door
// directory, starting the board, reading what it says, a caller's connection, and the clean-up.
#include "e2e/support/wine_board.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

std::string WinBuildPath(const std::string& name) {
    return std::string(SKORIV_WIN_BUILD_DIR) + "/" + name;
}

std::string WinePrefix() {
    return WinBuildPath("wine");
}

// Relies on Wine's usual mapping of drive Z: to the Unix root, so path must be absolute:
// "/tmp/a/door" becomes "Z:\tmp\a\door".
std::string WinePath(const std::string& path) {
    std::string out = "Z:" + path;
    for (char& c : out)
        if (c == '/') c = '\\';
    return out;
}

// Finds processes by working directory through /proc, so it also catches ones that are not our
// direct children.
std::vector<pid_t> ProcessesIn(const std::string& dir) {
    std::vector<pid_t> found;
    for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        // A process can end during the scan, or its link may be unreadable; the error code turns
        // that into a skip instead of an exception.
        std::error_code ec;
        const std::string cwd = fs::read_symlink(e.path() / "cwd", ec).string();
        // The added slash keeps "/tmp/ab" from matching when dir is "/tmp/a".
        if (!ec && (cwd == dir || cwd.rfind(dir + "/", 0) == 0))
            found.push_back(pid_t(std::stoi(name)));
    }
    return found;
}

// Runs before the members are destroyed. The launched process itself is left out because
// DoorProcess's own destructor kills and reaps it.
WineBoard::~WineBoard() {
    if (Process.Pid > 0 && !Process.Exited && !Root.empty())
        for (pid_t pid : ProcessesIn(Root))
            if (pid != Process.Pid) kill(pid, SIGKILL);
}

DoorDir::DoorDir() : Root(MakeTempDir()), Door(Root + "/door"), Nodes(Root + "/nodes") {
    // The copy creates Door, so it must come before the configuration is written there.
    fs::copy(std::string(SKORIV_SOURCE_DIR) + "/share/door-template", Door,
             fs::copy_options::recursive);
    WriteFile(Door + "/skoriv.cfg", "Demo Sysop\r\nDemo BBS\r\nN\r\n\r\n");
    fs::create_directories(Nodes);
}

::testing::AssertionResult StartBoard(WineBoard& board, const DoorDir& d,
                                      const std::vector<std::string>& more,
                                      const std::string& prefix) {
    for (const char* program : {"skoriv.exe", "board.exe"})
        if (!fs::exists(WinBuildPath(program)))
            return ::testing::AssertionFailure()
                   << WinBuildPath(program) << " is missing: `make test-windows` builds it";
    LaunchOptions o;
    o.Program = std::string(SKORIV_SOURCE_DIR) + "/scripts/wine-run.sh";
    // The prefix and board.exe go to the shell script as Unix paths; the paths after them are read
    // by a Windows program and need WinePath.
    o.Args = {prefix, WinBuildPath("board.exe"), "-e", WinePath(WinBuildPath("skoriv.exe")),
              "-w",   WinePath(d.Door),          "-r", WinePath(d.Nodes)};
    o.Args.insert(o.Args.end(), more.begin(), more.end());
    o.WorkDir = d.Root;
    board.Root = d.Root;
    board.Log = d.Nodes + "/board.log";
    // Success means only that the script was started; BoardPort waits until the board listens.
    if (!Launch(o, board.Process)) return ::testing::AssertionFailure() << "cannot start Wine";
    return ::testing::AssertionSuccess();
}

// Looks at the log about every 50 ms, at least once even with a zero time-out. Returns 0 when time
// runs out, which Dial refuses.
int BoardPort(WineBoard& board, int timeoutMs) {
    const std::string said = "board: listening on 127.0.0.1:";
    for (int waited = 0; waited <= timeoutMs; waited += 50) {
        const std::string log = ReadFile(board.Log);
        const std::size_t at = log.find(said);
        // The line must be complete, or a half-written "4001" could be read as port 40.
        if (at != std::string::npos && log.find('\n', at) != std::string::npos)
            return std::atoi(log.c_str() + at + said.size());
        Pump(board.Process, 50); // what Wine says meanwhile, for a failure's message
    }
    return 0;
}

// Returns a non-blocking socket that the caller must close, or -1.
int Dial(int port, int receiveBuffer) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connecting, since TCP settles its window scaling in the handshake.
    if (receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (port <= 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    // Only after connecting: a non-blocking connect would report EINPROGRESS and count as a
    // failure here.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// Reads the log once without waiting; -1 while no exit is logged. The text after the number keeps
// node 1 from matching node 12, and the first matching entry wins.
int NodeExit(const WineBoard& board, int node) {
    const std::string said = "board: node " + std::to_string(node) + " exit ";
    const std::string log = ReadFile(board.Log);
    const std::size_t at = log.find(said);
    return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + said.size());
}
