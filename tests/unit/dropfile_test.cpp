// The node directory, the door directory and the drop file: which file is taken, what DOOR32.SYS
// and DOOR.SYS put into CallerInfo, EXITINFO.BBS in the node directory, and the bad drop files
// and directories that end the door before it writes anything.
#include "door/callerinfo.h"
#include "door/cmdline.h"
#include "door/dorinfo.h"
#include "door/dropfile.h"
#include "door/exitchain.h"
#include "door/exitcodes.h"
#include "door/exitinfo.h"
#include "door/exitinfo_internal.h"
#include "platform/halt.h"
#include "unit/support/ends_files.h"

#include <fcntl.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class NodeFilesTest : public EndsFixture {
  protected:
    void SetUp() override {
        EndsFixture::SetUp();
        Args({});
        DropFile = DropFileRecord();
    }
    void TearDown() override {
        Args({});
        DropFile = DropFileRecord();
        EndsFixture::TearDown();
    }
    static void Args(std::vector<std::string> args) {
        args.insert(args.begin(), "skoriv");
        std::vector<const char*> argv;
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        ASSERT_EQ(ReadCommandLine(int(argv.size()), argv.data()), -1);
    }
    static void Write(const fs::path& path, const std::vector<std::string>& lines) {
        std::string s;
        for (const std::string& l : lines)
            s += l + "\r\n";
        WriteBytes(path, Bytes(s.begin(), s.end()));
    }
    // Names in a directory, to prove that nothing was written.
    static std::set<std::string> Entries(const fs::path& dir) {
        std::set<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(dir))
            names.insert(e.path().filename().string());
        return names;
    }
    // Takes the drop file and stores it, as the door program does; the halt code or -1.
    static int TakeAndStore() {
        return HaltCodeOf([] {
            TakeDropFile();
            SetHostNames("The Wall BBS", "mary SYSOP");
            CallerInfo.LogNode = NodeText();
            GetDorinfo();
        });
    }
};

std::vector<std::string> Door32(const std::string& type, const std::string& handle) {
    return {type,      handle, "38400", "Mystic 1.12", "1", "john smith",
            "Sprayer", "255",  "58",    "1",           "3"};
}

std::vector<std::string> DoorSys(const std::string& port) {
    std::vector<std::string> l(52, "");
    l[0] = port;
    l[1] = "19200";
    l[3] = "4";
    l[9] = "JANE DOE";
    l[10] = "Springfield, Il";
    l[14] = "100";
    l[17] = "2700";
    l[18] = "45";
    l[19] = "GR";
    l[34] = "Bruce Morse";
    l[35] = "Sprayer";
    return l;
}

TEST_F(NodeFilesTest, Door32LocalFillsCallerInfo) {
    Write(Dir / "door32.sys", Door32("0", "0"));
    ASSERT_EQ(TakeAndStore(), -1);
    EXPECT_EQ(DropFile.Kind, DropFileKind::Door32);
    EXPECT_EQ(CallerInfo.UserName.str(), "John Smith");
    EXPECT_EQ(CallerInfo.UserFirstName.str(), "john");
    EXPECT_EQ(CallerInfo.UserLocation.str(), "");
    EXPECT_EQ(CallerInfo.SecurityLevel, 255);
    EXPECT_EQ(CallerInfo.MinutesLeft, 58);
    EXPECT_EQ(CallerInfo.GraphicsMode, 1);
    EXPECT_EQ(CallerInfo.BaudText.str(), "38400");
    EXPECT_TRUE(CallerInfo.LocalMode);
    EXPECT_EQ(CallerInfo.LogNode.str(), "03");
    // What DOOR32.SYS lacks comes from skoriv.cfg.
    EXPECT_EQ(CallerInfo.BbsName.str(), "THE WALL BBS");
    EXPECT_EQ(CallerInfo.SysopName.str(), "Mary Sysop");
    // No EXITINFO.BBS was read, so there is no host to warn about.
    EXPECT_EQ(CallerInfo.BbsType, BbsKind::None);
}

TEST_F(NodeFilesTest, Door32RemoteTakesTheDescriptorOnLineTwo) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    struct Case {
        std::string Type;
        std::vector<std::string> Args;
        bool Telnet;
    };
    for (const Case& c : {Case{"2", {}, true}, Case{"2", {"--no-telnet"}, false},
                          Case{"1", {}, false}, Case{"1", {"--telnet"}, true}}) {
        SCOPED_TRACE(c.Type + (c.Args.empty() ? "" : " " + c.Args[0]));
        Args(c.Args);
        Write(Dir / "DOOR32.SYS", Door32(c.Type, std::to_string(pair[0])));
        ASSERT_EQ(TakeAndStore(), -1);
        EXPECT_FALSE(CallerInfo.LocalMode);
        EXPECT_EQ(CallerInfo.ComPort, 0);
        EXPECT_EQ(DropFile.Handle, pair[0]);
        EXPECT_EQ(DropFile.Telnet, c.Telnet);
    }
    // -H wins over line 2, which then need not be open.
    Args({"-H", std::to_string(pair[1]), "-N", "12"});
    Write(Dir / "DOOR32.SYS", Door32("2", "999"));
    ASSERT_EQ(TakeAndStore(), -1);
    EXPECT_EQ(DropFile.Handle, pair[1]);
    EXPECT_EQ(CallerInfo.LogNode.str(), "12");
    close(pair[0]);
    close(pair[1]);
}

TEST_F(NodeFilesTest, DoorSysLocalAndRemote) {
    Write(Dir / "Door.Sys", DoorSys("COM0:"));
    ASSERT_EQ(TakeAndStore(), -1);
    EXPECT_EQ(DropFile.Kind, DropFileKind::DoorSys);
    EXPECT_TRUE(CallerInfo.LocalMode);
    EXPECT_EQ(CallerInfo.UserName.str(), "Jane Doe");
    EXPECT_EQ(CallerInfo.UserLocation.str(), "Springfield, Il");
    EXPECT_EQ(CallerInfo.SecurityLevel, 100);
    EXPECT_EQ(CallerInfo.MinutesLeft, 45);
    EXPECT_EQ(CallerInfo.GraphicsMode, 1);
    EXPECT_EQ(CallerInfo.BaudText.str(), "19200");
    EXPECT_EQ(CallerInfo.LogNode.str(), "04");
    EXPECT_EQ(CallerInfo.SysopName.str(), "Bruce Morse"); // DOOR.SYS has the sysop's name
    EXPECT_EQ(CallerInfo.BbsName.str(), "THE WALL BBS");

    // A board that writes only 20 lines, a remote caller on COM2 without ANSI.
    std::vector<std::string> lines = DoorSys("COM2:");
    lines.resize(20);
    lines[19] = "ng";
    Write(Dir / "Door.Sys", lines);
    ASSERT_EQ(TakeAndStore(), -1);
    EXPECT_FALSE(CallerInfo.LocalMode);
    EXPECT_EQ(CallerInfo.ComPort, 1);
    EXPECT_EQ(CallerInfo.GraphicsMode, 0);
    EXPECT_EQ(CallerInfo.SysopName.str(), "Mary Sysop");
}

TEST_F(NodeFilesTest, NamesAreCutAndCleanedAsDorinfoNamesAre) {
    std::vector<std::string> lines = Door32("0", "0");
    lines[5] = "\x1b[2Jevil\aname " + std::string(60, 'x');
    Write(Dir / "door32.sys", lines);
    ASSERT_EQ(TakeAndStore(), -1);
    EXPECT_EQ(CallerInfo.UserFirstName.str(), "[2Jevilname");
    EXPECT_EQ(CallerInfo.UserName.str(), ("[2jevilname X" + std::string(59, 'x')).substr(0, 35));
    // An empty real name: the handle stands in.
    lines[5] = "";
    Write(Dir / "door32.sys", lines);
    ASSERT_EQ(TakeAndStore(), -1);
    EXPECT_EQ(CallerInfo.UserName.str(), "Sprayer");
}

TEST_F(NodeFilesTest, SearchOrderInTheNodeDirectory) {
    fs::create_directory(Dir / "node2");
    const fs::path node = Dir / "node2";
    Write(node / "door.sys", DoorSys("COM0:"));
    Write(node / "DOOR32.SYS", Door32("0", "0"));
    std::vector<std::string> dorinfo = {"BBS",  "S",     "Y",     "COM0", "9600", "0",
                                        "Mary", "Smith", "Paris", "1",    "100",  "45"};
    Write(node / "Dorinfo1.Def", dorinfo);
    dorinfo[6] = "Node";
    dorinfo[7] = "Two";
    Write(node / "dorinfo2.def", dorinfo);

    struct Step {
        std::vector<std::string> Args;
        const char* Remove; // taken away after the step
        const char* Name;
    };
    for (const Step& s : {Step{{"-N", "2", "-D", "node2"}, "dorinfo2.def", "Node Two"},
                          Step{{"-N", "2", "-D", "node2/"}, "Dorinfo1.Def", "Mary Smith"},
                          Step{{"-N", "2", "-D", node.string()}, "DOOR32.SYS", "John Smith"},
                          Step{{"-D", "node2"}, "door.sys", "Jane Doe"}}) {
        SCOPED_TRACE(s.Name);
        Args(s.Args);
        ASSERT_EQ(TakeAndStore(), -1);
        EXPECT_EQ(CallerInfo.UserName.str(), s.Name);
        EXPECT_EQ(DropFile.NodeDir, node.string() + "/");
        fs::remove(node / s.Remove);
    }
    // Nothing left: the missing DORINFO1.DEF ends the door as it always did.
    EXPECT_EQ(TakeAndStore(), ExitNoDropFile);
}

TEST_F(NodeFilesTest, NamedDropFileAndDoorDirectory) {
    fs::create_directories(Dir / "nodes" / "5");
    fs::create_directories(Dir / "door");
    Write(Dir / "nodes" / "5" / "drop.def",
          {"BBS", "S", "Y", "COM0", "9600", "0", "Mary", "Smith", "Paris", "1", "100", "45"});
    Args({"-D", "nodes/5/drop.def", "-W", (Dir / "door").string(), "-N", "5"});
    ASSERT_EQ(TakeAndStore(), -1);
    EXPECT_EQ(CallerInfo.UserName.str(), "Mary Smith");
    EXPECT_EQ(DropFile.NodeDir, (Dir / "nodes" / "5").string() + "/");
    // The door works in its door directory, the logs lie there too.
    EXPECT_EQ(fs::current_path(), Dir / "door");
    EXPECT_EQ(CallerInfo.ProgramDir, "./");
    fs::current_path(Dir);

    // -W alone: the node directory is the current directory the door was started in.
    Write(Dir / "DOOR32.SYS", Door32("0", "0"));
    Args({"-W", "door"});
    ASSERT_EQ(TakeAndStore(), -1);
    EXPECT_EQ(DropFile.NodeDir, Dir.string() + "/");
    EXPECT_EQ(CallerInfo.UserName.str(), "John Smith");
    fs::current_path(Dir);
}

TEST_F(NodeFilesTest, BadDropFilesEndTheDoorWithoutWritingAnything) {
    const std::string closed = "999";
    ASSERT_LT(fcntl(999, F_GETFD), 0);
    struct Case {
        const char* Name;
        std::string Bytes;
        const char* Said;
    };
    auto lines = [](std::vector<std::string> l) {
        std::string s;
        for (const std::string& x : l)
            s += x + "\r\n";
        return s;
    };
    auto door32 = [&](int n, std::string v) {
        std::vector<std::string> l = Door32("2", "0");
        l[std::size_t(n - 1)] = v;
        return lines(l);
    };
    auto doorSys = [&](int n, std::string v) {
        std::vector<std::string> l = DoorSys("COM1:");
        l[std::size_t(n - 1)] = v;
        return lines(l);
    };
    std::vector<std::string> shortDoor32 = Door32("0", "0");
    shortDoor32.resize(10);
    std::vector<std::string> shortDoorSys = DoorSys("COM0:");
    shortDoorSys.resize(19);
    const Case cases[] = {
        {"door32.sys", "", "is empty"},
        {"door32.sys", lines(shortDoor32), "has 10 lines"},
        {"door32.sys", std::string("0\r\n0\r\n\0\x01\x02\xff\r\n", 10) + lines(shortDoor32),
         "is not a text file"},
        {"door32.sys", door32(1, "3"), "comm type \"3\" on line 1 is not 0, 1 or 2"},
        {"door32.sys", door32(1, "telnet"), "comm type"},
        {"door32.sys", door32(2, "five"), "handle \"five\" on line 2 is not a number"},
        {"door32.sys", door32(2, closed), "is not an open descriptor"},
        {"door32.sys", door32(10, "5"), "emulation \"5\" on line 10 is not 0 to 4"},
        {"door32.sys", door32(9, "lots"), "time left \"lots\" on line 9 is not a number"},
        {"door32.sys", door32(11, "0"), "node number \"0\" on line 11 is not 1 to 99"},
        {"door.sys", "", "is empty"},
        {"door.sys", lines(shortDoorSys), "has 19 lines"},
        {"door.sys", doorSys(20, "RIP"), "graphics \"RIP\" on line 20 is not GR, NG or 7E"},
        {"door.sys", doorSys(15, "high"), "security level \"high\" on line 15"},
        {"door.sys", doorSys(4, "100"), "node number \"100\" on line 4"},
        {"door.sys", std::string(300, '\0'), "is not a text file"},
    };
    CallerInfo.DebugLog = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Said);
        ClearDir();
        WriteBytes(Dir / c.Name, Bytes(c.Bytes.begin(), c.Bytes.end()));
        EXPECT_EQ(TakeAndStore(), ExitNoDropFile);
        // The one line is in the debug log (of node 01: the file named no node), nothing else
        // was written.
        std::vector<std::string> log = LogMessages(Dir / "DEBUG01.KZD");
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find(c.Said), std::string::npos) << log[0];
        EXPECT_EQ(Entries(Dir), (std::set<std::string>{c.Name, "DEBUG01.KZD"}));
    }
}

TEST_F(NodeFilesTest, BadDirectoriesEndTheDoorWithoutWritingAnything) {
    fs::create_directory(Dir / "node");
    fs::create_directory(Dir / "node" / "door32.sys");
    WriteBytes(Dir / "file", Bytes{'x'});
    fs::create_directory(Dir / "locked");
    fs::permissions(Dir / "locked", fs::perms::none);
    struct Case {
        std::vector<std::string> Args;
        int Code;
        std::string Said;
    };
    const Case cases[] = {
        // Nothing at the path -D names: no drop file, whatever was meant.
        {{"-D", "missing/"}, ExitNoDropFile, "node directory " + Dir.string() + "/missing/"},
        {{"-D", "missing/door32.sys"},
         ExitNoDropFile,
         "node directory " + Dir.string() + "/missing/"},
        {{"-D", "door32.sys"},
         ExitNoDropFile,
         "drop file " + Dir.string() + "/door32.sys given with -D does not exist"},
        {{"-D", "file/"}, ExitDirError, "is not a directory"},
        {{"-D", "locked"}, ExitDirError, "cannot be read"},
        {{"-D", "node"}, ExitNoDropFile, "door32.sys is a directory"},
        {{"-D", "node/door32.sys"}, ExitNoDropFile, "is a directory"},
        {{"-W", "missing"}, ExitDirError, "door directory missing given with -W does not exist"},
        {{"-W", "file"}, ExitDirError, "door directory file given with -W is not a directory"},
    };
    CallerInfo.DebugLog = true;
    const std::set<std::string> before = Entries(Dir);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Said);
        if (geteuid() == 0 && c.Said == "cannot be read") continue; // root reads every directory
        Args(c.Args);
        EXPECT_EQ(TakeAndStore(), c.Code);
        EXPECT_EQ(fs::current_path(), Dir);
        std::vector<std::string> log = LogMessages(Dir / "DEBUG01.KZD");
        ASSERT_FALSE(log.empty());
        EXPECT_NE(log.back().find(c.Said), std::string::npos) << log.back();
        fs::remove(Dir / "DEBUG01.KZD");
        EXPECT_EQ(Entries(Dir), before);
    }
    fs::permissions(Dir / "locked", fs::perms::owner_all);

    // The door directory is entered first, so a mistake in -D is logged there, beside the
    // other nodes' logs, and not beside the program.
    Args({"-W", "node", "-D", "missing/"});
    EXPECT_EQ(TakeAndStore(), ExitNoDropFile);
    EXPECT_EQ(fs::current_path(), Dir / "node");
    std::vector<std::string> log = LogMessages(Dir / "node" / "DEBUG01.KZD");
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("given with -D does not exist"), std::string::npos) << log.back();
    fs::current_path(Dir);
}

TEST_F(NodeFilesTest, ExitInfoLiesInTheNodeDirectory) {
    fs::create_directory(Dir / "node");
    // A QuickBBS 2.75 record: backed up and converted beside the drop file, and back at the end.
    Bytes host(Qbbs275Size, 0);
    host[0] = 4;
    host[1] = 'M';
    WriteBytes(Dir / "node" / "exitinfo.bbs", host);
    Write(Dir / "node" / "DORINFO1.DEF",
          {"BBS", "S", "Y", "COM0", "9600", "0", "Mary", "Smith", "Paris", "1", "100", "45"});
    Args({"-D", "node"});
    ASSERT_EQ(HaltCodeOf(TakeDropFile), -1);
    ASSERT_EQ(HaltCodeOf(ConvertExitInfo), -1);
    EXPECT_EQ(CallerInfo.BbsType, BbsKind::QuickBbs275);
    EXPECT_EQ(ReadBytes(Dir / "node" / "exitinfo.bbs").size(), Ra200Size);
    EXPECT_EQ(ReadBytes(Dir / "node" / "EXITINFO.275"), host);
    EXPECT_EQ(Entries(Dir), (std::set<std::string>{"node"}));
    ASSERT_EQ(HaltCodeOf(ConvertExitInfo), -1);
    EXPECT_EQ(ReadBytes(Dir / "node" / "exitinfo.bbs"), host);
    EXPECT_EQ(Entries(Dir / "node"), (std::set<std::string>{"DORINFO1.DEF", "exitinfo.bbs"}));
}

TEST_F(NodeFilesTest, WithoutExitInfoOnlyModernDropFilesGoOn) {
    CallerInfo.DebugLog = true;
    Write(Dir / "door32.sys", Door32("0", "0"));
    ASSERT_EQ(HaltCodeOf(TakeDropFile), -1);
    EXPECT_EQ(HaltCodeOf(ConvertExitInfo), -1);
    EXPECT_FALSE(CallerInfo.ExitInfoConverted);
    std::vector<std::string> log = LogMessages(Dir / "DEBUG03.KZD");
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[1].find("No ExitInfo.BBS"), std::string::npos) << log[1];
    EXPECT_EQ(Entries(Dir), (std::set<std::string>{"door32.sys", "DEBUG03.KZD"}));

    ClearDir();
    DropFile = DropFileRecord();
    EXPECT_EQ(HaltCodeOf(ConvertExitInfo), ExitNoExitInfo); // a DORINFO caller still needs one
}

TEST_F(NodeFilesTest, ADirectoryInDorinfosPlaceFailsAsItAlwaysDid) {
    // Without options the door must fail here exactly as before: a run-time error of GetDorinfo,
    // not a refusal of the drop file.
    fs::create_directory(Dir / "DORINFO1.DEF");
    ASSERT_EQ(HaltCodeOf(TakeDropFile), -1);
    EXPECT_EQ(DropFile.Kind, DropFileKind::Dorinfo);
    const int code = HaltCodeOf(GetDorinfo);
    EXPECT_NE(code, -1);
    EXPECT_NE(code, ExitNoDropFile);
    EXPECT_TRUE(ErrorAddrSet);
}

} // namespace

// DOOR32.SYS's emulation on line 10: 0 is plain ASCII, and every one of 1 to 4 (ANSI, Avatar,
// RIP, MaxGraphics) is a terminal that takes ANSI.
TEST_F(NodeFilesTest, Door32EmulationZeroIsTheOnlyOneWithoutAnsi) {
    for (const auto& [emulation, graphics] :
         {std::pair{"0", 0}, std::pair{"1", 1}, std::pair{"2", 1}, std::pair{"3", 1},
          std::pair{"4", 1}}) {
        SCOPED_TRACE(emulation);
        std::vector<std::string> lines = Door32("0", "0");
        lines[9] = emulation;
        Write(Dir / "DOOR32.SYS", lines);
        ASSERT_EQ(TakeAndStore(), -1);
        EXPECT_EQ(CallerInfo.GraphicsMode, graphics);
    }
}
