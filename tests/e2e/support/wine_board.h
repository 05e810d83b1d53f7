#pragma once
// The Windows build's door under Wine, called through the cross build's test board
// (tests/win/board/board.cpp): the programs of the Windows build in SKORIV_WIN_BUILD_DIR, a
// door directory from the template, the board started with scripts/wine-run.sh on a
// pseudo-terminal (the doors' console is the board's), its port and what it says of each door
// (read from its log, since the doors draw over its lines on the console), and a caller's TCP
// connection to it.
//
//     DoorDir d;
//     WineBoard board;
//     ASSERT_TRUE(StartBoard(board, d, {"-n", "2"}));
//     board.Process.LineFd = Dial(BoardPort(board, 60000));
//     ... the harness's waits and keys on board.Process ...
//     EXPECT_EQ(WaitForExit(board.Process, 60000), 0);
//     EXPECT_EQ(NodeExit(board, 1), 0);
#include <gtest/gtest.h>

#include <sys/types.h>

#include <string>
#include <vector>

#include "e2e/support/harness.h"

std::string WinBuildPath(const std::string& name); // SKORIV_WIN_BUILD_DIR + "/" + name
std::string WinePrefix();                          // the Windows build's own Wine prefix
std::string WinePath(const std::string& path);     // as a Windows program sees it, on Z:

// The processes whose working directory is dir or below it. Wine starts a Windows program
// detached from its parent, in its current directory: this is how the board's doors are found.
std::vector<pid_t> ProcessesIn(const std::string& dir);

// The board under Wine. One still running at its end is killed with every door it started (the
// processes in the door directory's temporary root; the prefix's services and wineserver are
// elsewhere).
struct WineBoard {
    DoorProcess Process;
    std::string Root; // the door directory's root, the board's working directory
    std::string Log;  // what it says, as its board.log in the nodes' root has it
    WineBoard() = default;
    WineBoard(const WineBoard&) = delete;
    WineBoard& operator=(const WineBoard&) = delete;
    ~WineBoard();
};

// A door directory made from the template with its skoriv.cfg, and a root for the nodes'
// directories beside it, in a temporary directory.
struct DoorDir {
    std::string Root, Door, Nodes;
    DoorDir();
};

// Starts the board for the door directory, more of its own arguments after (see board.cpp), in
// the given Wine prefix. Fails, naming `make test-windows`, when skoriv.exe or board.exe is not
// built.
::testing::AssertionResult StartBoard(WineBoard& board, const DoorDir& d,
                                      const std::vector<std::string>& more,
                                      const std::string& prefix = WinePrefix());
int BoardPort(WineBoard& board, int timeoutMs); // the port it listens on, or 0
// A caller's connection, non-blocking, or -1; with a receive buffer of that many bytes (the
// least the system allows), so that a caller who stops reading soon holds up the sender.
int Dial(int port, int receiveBuffer = 0);
int NodeExit(const WineBoard& board, int node); // the exit code it said, or -1
