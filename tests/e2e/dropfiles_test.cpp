// Drop files as today's boards and scripts write them, end to end: lines ended by LF alone or a
// mix of line ends, names in UTF-8 kept in the CP437 walls, and a caller's line that is no line
// (a file, a directory, /dev/zero) refused before the call.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/support/harness.h"

namespace fs = std::filesystem;

namespace {

constexpr int Timeout = 20000;

std::string Joined(const std::vector<std::string>& lines, const std::vector<std::string>& ends) {
    std::string s;
    for (std::size_t i = 0; i < lines.size(); i++)
        s += lines[i] + ends[i % ends.size()];
    return s;
}

std::vector<std::string> DoorSysLines(const std::string& port, const std::string& name) {
    std::vector<std::string> l(52, "");
    l[0] = port;
    l[1] = "38400";
    l[3] = "5";
    l[9] = name;
    l[10] = "K\xc3\xb6ln";
    l[14] = "100";
    l[17] = "1800";
    l[18] = "30";
    l[19] = "GR";
    l[34] = "Demo Sysop";
    return l;
}

// A door directory with its configuration and a node directory beside it.
struct Board {
    std::string Root = MakeTempDir();
    std::string Door = Root + "/door";
    std::string Node = Root + "/node5";
    Board() {
        fs::create_directories(Door);
        fs::create_directories(Node);
        WriteFile(Door + "/skoriv.cfg", "Demo Sysop\r\nDemo BBS\r\nN\r\n\r\n");
    }
};

// Each kind of drop file with other line ends than CR LF, its caller's name in UTF-8: the call
// goes through to the wall, and the name on it is CP437.
TEST(DropFiles, LineEndsOtherThanCrLfAndUtf8NamesReachTheWall) {
    struct Case {
        const char* Name;
        const char* File;
        std::vector<std::string> Lines;
        std::vector<std::string> Ends;
        bool Remote; // comm type 2 on the socket pair at descriptor 3
    };
    const Case cases[] = {
        {"DOOR32.SYS, LF",
         "door32.sys",
         {"2", "3", "38400", "Mystic 1.12", "1", "j\xc3\xb6rg m\xc3\xbcller", "Sprayer", "100",
          "30", "1", "5"},
         {"\n"},
         true},
        {"DORINFO1.DEF, LF",
         "DORINFO1.DEF",
         {"DEMO BBS", "Demo", "Sysop", "COM0", "38400 BAUD,N,8,1", "0", "J\xc3\xb6rg",
          "M\xc3\xbcller", "K\xc3\xb6ln", "1", "100", "30"},
         {"\n"},
         false},
        {"DOOR.SYS, CR LF, LF and CR",
         "door.sys",
         DoorSysLines("COM0:", "J\xc3\xb6rg M\xc3\xbcller"),
         {"\r\n", "\n", "\r", "\r\n"},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Board b;
        if (std::string(c.File) == "DORINFO1.DEF") {
            // The node files of an RA board, its DORINFO1.DEF then written anew.
            NodeOptions n;
            n.WriteConfig = false;
            WriteNodeFiles(b.Node, n);
        }
        WriteFile(b.Node + "/" + c.File, Joined(c.Lines, c.Ends));
        DoorProcess p;
        LaunchOptions o;
        o.Program = BuildPath("skoriv");
        o.WorkDir = b.Node;
        o.Args = {"-W", b.Door};
        o.Env = {"RA=" + b.Node};
        o.LineSocket = c.Remote;
        ASSERT_TRUE(Launch(o, p));
        ASSERT_TRUE(WaitForSysopText(p, "J\x94rg M\x81ller", Timeout)) << ScreenDump(p.Sysop);
        VisitAndWriteOnWallOne(p, c.Remote, "Line ends", Timeout);
        EXPECT_EQ(WaitForExit(p, Timeout), 0) << p.SysopBytes;
        EXPECT_NE(ReadFile(b.Door + "/WALL1.SKV").find("From: J\x94rg M\x81ller\r\n"),
                  std::string::npos)
            << ReadFile(b.Door + "/WALL1.SKV");
        RemoveTree(b.Root);
    }
}

// A line must be a socket, a terminal or a pipe. A file would read as a hang-up at once, and
// /dev/zero as an endless flood of NULs: the door ends before the call, with exit code 4 and one
// line that names the line and what it is.
TEST(DropFiles, ALineThatIsNoLineEndsTheDoorBeforeTheCall) {
    struct Case {
        std::string Target; // FOSSIL's line for COM1; "" for a file and "/" for a directory
        const char* Kind;
    };
    for (const Case& c : {Case{"/dev/zero", "a device that is not a terminal"},
                          Case{"/dev/null", "a device that is not a terminal"},
                          Case{"", "a regular file"}, Case{"/", "a directory"}}) {
        Board b;
        std::string target = c.Target;
        if (target.empty()) {
            target = b.Root + "/line";
            WriteFile(target, "");
        } else if (target == "/") {
            target = b.Root + "/linedir";
            fs::create_directories(target);
        }
        SCOPED_TRACE(target);
        WriteFile(b.Node + "/door.sys", Joined(DoorSysLines("COM1:", "Amy Bee"), {"\r\n"}));
        DoorProcess p;
        LaunchOptions o;
        o.Program = BuildPath("skoriv");
        o.WorkDir = b.Node;
        o.Args = {"-W", b.Door};
        o.Env = {"FOSSIL=COM1=" + target, "KZ_DEBUG=ON"};
        o.SysopPty = false;
        ASSERT_TRUE(Launch(o, p));
        EXPECT_EQ(WaitForExit(p, Timeout), 4);
        Pump(p, 200);
        const std::string said = "the caller's line COM1=" + target + " in FOSSIL is " + c.Kind +
                                 ": name a socket, a terminal or a pipe";
        // Standard error holds that line alone: the driver said nothing of its own.
        EXPECT_NE(p.SysopBytes.find("skoriv: " + said + "\n"), std::string::npos) << p.SysopBytes;
        EXPECT_EQ(p.SysopBytes.find("FOSSIL:"), std::string::npos) << p.SysopBytes;
        EXPECT_EQ(p.SysopBytes.find("Fossil Active"), std::string::npos) << p.SysopBytes;
        EXPECT_NE(ReadFile(b.Door + "/DEBUG05.KZD").find(said), std::string::npos);
        RemoveTree(b.Root);
    }
}

} // namespace
