// Sixteen doors started at the same moment on one door directory, each in a node directory of
// its own with a different caller: DOOR32.SYS, DOOR.SYS, DORINFO1.DEF and DORINFOn.DEF, with and
// without an EXITINFO.BBS, in each of its four layouts. Every status bar and closing screen names
// its own caller and minutes, every EXITINFO.BBS comes back as its board wrote it, every entry is
// whole on the shared wall, and the error files are the nodes' own.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "e2e/support/harness.h"
#include "platform/screen.h"

namespace fs = std::filesystem;

namespace {

constexpr int Nodes = 16;
constexpr int Timeout = 60000;

struct Caller {
    int Node = 0;
    std::string Dir;
    std::string Last; // the caller is "Spray " + Last
    int Minutes = 0;
    std::string Kind;     // the drop file's name; DOOR32.SYS has no location
    std::string ExitInfo; // as the board wrote it; empty for none
    std::vector<std::string> Args;
    DoorProcess Door;
};

std::string TwoDigits(int n) {
    return std::string(1, char('0' + n / 10)) + char('0' + n % 10);
}

// A user record of the given size with the caller's name at 241 and a location at 277, the
// places every layout keeps them.
std::string UserRecord(std::size_t size, const std::string& name) {
    std::string r(size, '\0');
    r[241] = char(name.size());
    r.replace(242, name.size(), name);
    const std::string where = "Node town";
    r[277] = char(where.size());
    r.replace(278, where.size(), where);
    return r;
}

void WriteNode(Caller& c, const std::string& root) {
    const int k = c.Node;
    c.Dir = root + "/node" + std::to_string(k);
    fs::create_directories(c.Dir);
    c.Last = std::string(1, char('A' + k));
    c.Minutes = 20 + 3 * k;
    const std::string name = "Spray " + c.Last;
    const std::size_t layouts[] = {2363, 1493, 644, 702};
    switch (k % 4) {
    case 1: // DOOR32.SYS, a local call; the node number on line 11
        c.Kind = "door32.sys";
        WriteFile(c.Dir + "/" + c.Kind,
                  CrLf({"0", "0", "38400", "Mystic 1.12", "1", name, "Sprayer", "100",
                        std::to_string(c.Minutes), "1", std::to_string(k)}));
        if (k % 8 == 1) c.ExitInfo = UserRecord(2363, name);
        break;
    case 2: { // DOOR.SYS, COM0:, the node number on line 4
        c.Kind = "DOOR.SYS";
        std::vector<std::string> l(31, "");
        l[0] = "COM0:";
        l[3] = std::to_string(k);
        l[9] = name;
        l[10] = "Node town";
        l[14] = "100";
        l[18] = std::to_string(c.Minutes);
        l[19] = "GR";
        WriteFile(c.Dir + "/" + c.Kind, CrLf(l));
        break;
    }
    default: // DORINFOn.DEF where there is one for the node, else DORINFO1.DEF; -N names it
        c.Kind = k % 4 == 0 && k <= 9 ? "DORINFO" + std::to_string(k) + ".DEF" : "dorinfo1.def";
        WriteFile(c.Dir + "/" + c.Kind,
                  CrLf({"DEMO BBS", "Demo", "Sysop", "COM0", "38400 BAUD,N,8,1", "0", "Spray",
                        c.Last, "Node town", "1", "100", std::to_string(c.Minutes)}));
        c.ExitInfo = UserRecord(layouts[(k / 4 + k) % 4], name);
        c.Args = {"-N", std::to_string(k)};
        break;
    }
    if (!c.ExitInfo.empty()) WriteFile(c.Dir + "/EXITINFO.BBS", c.ExitInfo);
}

std::set<std::string> Entries(const std::string& dir) {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

struct Step {
    const char* Wait;
    std::function<std::string(const Caller&)> Keys;
};

TEST(ManyNodes, SixteenCallersOnOneDoorDirectory) {
    const std::string root = MakeTempDir();
    const std::string door = root + "/door";
    fs::create_directories(door);
    WriteFile(door + "/skoriv.cfg", "Demo Sysop\r\nDemo BBS\r\nN\r\n\r\n");

    std::vector<Caller> callers(Nodes);
    for (int i = 0; i < Nodes; i++) {
        callers[std::size_t(i)].Node = i + 1;
        WriteNode(callers[std::size_t(i)], root);
    }
    for (Caller& c : callers) {
        LaunchOptions o;
        o.Program = BuildPath("skoriv");
        o.WorkDir = c.Dir; // the board starts the door in the node directory
        o.Args = c.Args;
        o.Args.insert(o.Args.end(), {"-W", door});
        o.Env = {"RA=" + c.Dir, "QUICK=" + c.Dir};
        ASSERT_TRUE(Launch(o, c.Door));
    }

    const std::vector<Step> steps = {
        {"Would you like Instructions? (Y/N)", [](const Caller&) { return "n"; }},
        {"-=Press any key to contuine=-", [](const Caller&) { return " "; }},
        {"(Q)uit to the BBS", [](const Caller&) { return "w"; }},
        {"What wall would you like to write to?", [](const Caller&) { return "1"; }},
        {"Pick a Color of Spray Paint:", [](const Caller&) { return "g"; }},
        {"Line 1:",
         [](const Caller& c) { return "entry of node " + std::to_string(c.Node) + "\r"; }},
        {"Line 2:", [](const Caller&) { return "\r"; }},
        {"Would you like to have a Handle(Y/N)?", [](const Caller&) { return "n\r"; }},
        {"(S)ave (A)bort (R)edo", [](const Caller&) { return "s"; }},
        // Odd nodes end by the sysop's Ctrl-Break, an end the error file records.
        {"(Q)uit to the BBS",
         [](const Caller& c) { return c.Node % 2 ? std::string("\x03") : std::string("q"); }},
    };
    for (std::size_t s = 0; s < steps.size(); s++) {
        for (Caller& c : callers) {
            SCOPED_TRACE("node " + std::to_string(c.Node) + ": " + steps[s].Wait);
            ASSERT_TRUE(WaitForSysopText(c.Door, steps[s].Wait, Timeout))
                << ScreenDump(c.Door.Sysop);
            if (s == 0) {
                // The status bar: this caller, this node, these minutes.
                const std::string bar = ScreenRowText(c.Door.Sysop, 24);
                const std::string from = c.Kind == "door32.sys" ? " of  at" : " of Node Town at";
                EXPECT_NE(bar.find("Spray " + c.Last + from), std::string::npos) << bar;
                EXPECT_NE(bar.find("[Line " + TwoDigits(c.Node) + "]"), std::string::npos) << bar;
                const std::string time = ScreenRowText(c.Door.Sysop, 25);
                // The minute the call began in is counted at once.
                EXPECT_NE(time.find("Time : " + std::to_string(c.Minutes - 1) + " Min"),
                          std::string::npos)
                    << time;
            }
            SendSysopKeys(c.Door, steps[s].Keys(c));
        }
    }

    for (Caller& c : callers) {
        SCOPED_TRACE("node " + std::to_string(c.Node));
        if (c.Node % 2 == 0) {
            ASSERT_TRUE(WaitForSysopText(c.Door, "Returning to Demo Bbs", Timeout))
                << ScreenDump(c.Door.Sysop);
            const bool own =
                ScreenContains(c.Door.Sysop,
                               "You have " + std::to_string(c.Minutes) + " Min Remaining") ||
                ScreenContains(c.Door.Sysop,
                               "You have " + std::to_string(c.Minutes - 1) + " Min Remaining");
            EXPECT_TRUE(own) << ScreenDump(c.Door.Sysop);
        }
        EXPECT_EQ(WaitForExit(c.Door, Timeout), c.Node % 2 ? 255 : 0);
    }

    const std::string wall = ReadFile(door + "/WALL1.SKV");
    std::set<std::string> expectedDoorFiles = {"skoriv.cfg", "WALL1.SKV", "WALLS.LCK"};
    for (const Caller& c : callers) {
        SCOPED_TRACE("node " + std::to_string(c.Node));
        const std::string entry = "\x1b[37mFrom: Spray " + c.Last + "\r\n\x1b[32mentry of node " +
                                  std::to_string(c.Node) + "\r\n";
        const std::size_t at = wall.find(entry);
        EXPECT_NE(at, std::string::npos) << wall;
        EXPECT_EQ(wall.find(entry, at + 1), std::string::npos);
        // The board's record back in its own layout, with this caller's values.
        std::set<std::string> nodeFiles = {c.Kind};
        if (!c.ExitInfo.empty()) {
            EXPECT_EQ(ReadFile(c.Dir + "/EXITINFO.BBS"), c.ExitInfo);
            nodeFiles.insert("EXITINFO.BBS");
        }
        EXPECT_EQ(Entries(c.Dir), nodeFiles);
        const std::string err = door + "/SKORI" + TwoDigits(c.Node) + ".ERR";
        if (c.Node % 2) {
            const std::string log = ReadFile(err);
            EXPECT_EQ(log.rfind("Error Log Generated by Sko-ri-v Wall On Node " +
                                    TwoDigits(c.Node) + "\r\n \r\n",
                                0),
                      0u)
                << log;
            EXPECT_NE(log.find("Sysop Hit Ctrl-Break!"), std::string::npos);
            EXPECT_EQ(log.find("Ctrl-Break", log.find("Ctrl-Break") + 1), std::string::npos);
            expectedDoorFiles.insert("SKORI" + TwoDigits(c.Node) + ".ERR");
        }
    }
    EXPECT_EQ(Entries(door), expectedDoorFiles);
}

// The host's paths have no DOS width: a node directory of 200 characters, its DORINFO1.DEF and
// its RemoteAccess 1.10 record converted and given back, a whole call long.
TEST(ManyNodes, ANodeDirectoryOfTwoHundredCharacters) {
    const std::string root = MakeTempDir();
    const std::string door = root + "/door";
    fs::create_directories(door);
    WriteFile(door + "/skoriv.cfg", "Demo Sysop\r\nDemo BBS\r\nN\r\n\r\n");
    std::string node = root + "/";
    while (node.size() < 200)
        node += std::string(std::min<std::size_t>(40, 200 - node.size()), 'n') + "/";
    node.pop_back();
    ASSERT_EQ(node.size(), 200u);
    fs::create_directories(node);
    WriteFile(node + "/DORINFO1.DEF", CrLf({"DEMO BBS", "Demo", "Sysop", "COM0", "38400 BAUD,N,8,1",
                                            "0", "Long", "Path", "Node town", "1", "100", "40"}));
    const std::string record = UserRecord(1493, "Long Path");
    WriteFile(node + "/EXITINFO.BBS", record);

    DoorProcess p;
    LaunchOptions o;
    o.Program = BuildPath("skoriv");
    o.WorkDir = door;
    o.Args = {"-N", "12", "-D", node, "-W", door};
    o.Env = {"RA=" + door};
    ASSERT_TRUE(Launch(o, p));
    ASSERT_TRUE(WaitForSysopText(p, "[Line 12]", Timeout)) << ScreenDump(p.Sysop);
    // The record was found and converted: its backup lies beside it for the call.
    EXPECT_TRUE(fs::exists(node + "/EXITINFO.110"));
    VisitAndWriteOnWallOne(p, false, "long path", Timeout);
    EXPECT_EQ(WaitForExit(p, Timeout), 0) << ScreenDump(p.Sysop);
    EXPECT_EQ(ReadFile(node + "/EXITINFO.BBS"), record);
    EXPECT_EQ(Entries(node), (std::set<std::string>{"DORINFO1.DEF", "EXITINFO.BBS"}));
    EXPECT_NE(ReadFile(door + "/WALL1.SKV").find("From: Long Path\r\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(door + "/SKORI12.ERR"));
}

} // namespace
