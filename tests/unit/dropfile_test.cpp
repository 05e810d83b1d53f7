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
#include "platform/serial.h"
#include "platform/serial_internal.h"
#include "unit/support/ends_files.h"

#include <fcntl.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Fixture for tests that parse options and take drop files. The parsed command line and the global
// DropFile outlive a test, so both are emptied before and after each one; otherwise a -D or -N of
// one test would steer the next.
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
    // Parses args as if typed after the program's name; -1 means that the door goes on. Each call
    // has to replace the options of the one before: NamedDropFileAndDoorDirectory first passes -D
    // and later expects -W alone to use the start directory. A failed ASSERT leaves this helper,
    // not the calling test.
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
        // The order matters. SetHostNames supplies its names before GetDorinfo stores the drop
        // file, and a sysop's name in DOOR.SYS still wins over "mary SYSOP". NodeText is asked
        // once the file is taken, because the node may come from it. If TakeDropFile halts, the
        // remaining calls are skipped.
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
    // The full name is recapitalised while the first name keeps the file's spelling: "john smith"
    // gives "John Smith" and "john".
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
    // A real socket pair is needed because a handle that is not an open descriptor is refused, as
    // the bad drop files below show.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    struct Case {
        std::string Type;
        std::vector<std::string> Args;
        bool Telnet;
    };
    // Comm type 2 turns Telnet on and type 1 leaves it off; the options override the type in both
    // directions.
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
    // "COM0:" marks a local call. The mixed-case name shows that the directory is searched without
    // regard to case.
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
    // Ports count from zero here, so COM2 is stored as 1.
    EXPECT_EQ(CallerInfo.ComPort, 1);
    EXPECT_EQ(CallerInfo.GraphicsMode, 0);
    EXPECT_EQ(CallerInfo.SysopName.str(), "Mary Sysop");
}

TEST_F(NodeFilesTest, NamesAreCutAndCleanedAsDorinfoNamesAre) {
    std::vector<std::string> lines = Door32("0", "0");
    // An escape character and a bell stand among the letters. Stripping these two control
    // characters leaves the printable "[2J" in the name.
    lines[5] = "\x1b[2Jevil\aname " + std::string(60, 'x');
    Write(Dir / "door32.sys", lines);
    ASSERT_EQ(TakeAndStore(), -1);
    EXPECT_EQ(CallerInfo.UserFirstName.str(), "[2Jevilname");
    // The cut comes at 35 characters: "[2jevilname X" takes 13, so 22 of the small x remain.
    // Recapitalising the whole name turns J into j, while the first name keeps it.
    EXPECT_EQ(CallerInfo.UserName.str(), ("[2jevilname X" + std::string(59, 'x')).substr(0, 35));
    // An empty real name: the handle stands in.
    lines[5] = "";
    Write(Dir / "door32.sys", lines);
    ASSERT_EQ(TakeAndStore(), -1);
    EXPECT_EQ(CallerInfo.UserName.str(), "Sprayer");
}

// Boards and scripts end their lines with CR LF, LF or CR alone, some with a mix of them: each
// drop file reads the same whichever they write.
TEST_F(NodeFilesTest, EveryLineEndReadsTheSame) {
    struct Kind {
        const char* Name;
        std::vector<std::string> Lines;
        const char* UserName;
        int Minutes, Security;
    };
    const std::vector<std::string> dorinfo = {"BBS",  "S",     "Y",     "COM0", "9600", "0",
                                              "Mary", "Smith", "Paris", "0",    "100",  "45"};
    const Kind kinds[] = {{"DORINFO1.DEF", dorinfo, "Mary Smith", 45, 100},
                          {"DOOR32.SYS", Door32("0", "0"), "John Smith", 58, 255},
                          {"DOOR.SYS", DoorSys("COM0:"), "Jane Doe", 45, 100}};
    struct Ends {
        const char* Name;
        std::vector<std::string> Cycle; // the line ends, in turn
    };
    const Ends styles[] = {{"CR LF", {"\r\n"}},
                           {"LF", {"\n"}},
                           {"CR", {"\r"}},
                           // never a CR alone before a LF: the two would be one CR LF
                           {"mixed", {"\r\n", "\n", "\r", "\r\n"}}};
    for (const Kind& k : kinds) {
        for (const Ends& e : styles) {
            SCOPED_TRACE(std::string(k.Name) + " " + e.Name);
            ClearDir();
            DropFile = DropFileRecord();
            std::string bytes;
            for (std::size_t i = 0; i < k.Lines.size(); i++)
                bytes += k.Lines[i] + e.Cycle[i % e.Cycle.size()];
            WriteBytes(Dir / k.Name, Bytes(bytes.begin(), bytes.end()));
            ASSERT_EQ(TakeAndStore(), -1);
            EXPECT_EQ(CallerInfo.UserName.str(), k.UserName);
            EXPECT_EQ(CallerInfo.MinutesLeft, k.Minutes);
            EXPECT_EQ(CallerInfo.SecurityLevel, k.Security);
            EXPECT_TRUE(CallerInfo.LocalMode);
        }
    }
}

// Names from a board of today come in UTF-8; the walls and screens are CP437.
TEST_F(NodeFilesTest, DropFileTextsInUtf8BecomeCp437) {
    struct Case {
        const char* Name;
        std::string Raw;
        std::string Kept;
    };
    const Case cases[] = {
        {"UTF-8", "J\xc3\xb6rg", "J\x94rg"},
        {"CP437 already", "J\x94rg", "J\x94rg"},
        {"a character CP437 lacks", "\xe2\x82\xacuro", "?uro"},
        {"a box-drawing character", "\xe2\x95\x94", "\xc9"},
        {"the picture of a control code", "\xe2\x98\xba", "?"},
        {"plain ASCII", "Jorg", "Jorg"},
        {"valid UTF-8 beside a stray byte", "J\xc3\xb6rg \x94", "J\xc3\xb6rg \x94"},
        {"a character broken off", "J\xc3rg", "J\xc3rg"},
        {"a character cut at the end", "Jo\xe2\x82", "Jo\xe2\x82"},
        {"an overlong form", "\xc0\xaf", "\xc0\xaf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(DropFileText(c.Raw), c.Kept);
    }

    // Through each drop file into CallerInfo, converted before the cut: 35 characters of
    // UTF-8 in two bytes each are still the 35 characters of the name field.
    const std::string longName = "J\xc3\xb6rg " + [] {
        std::string s;
        for (int i = 0; i < 40; i++)
            s += "\xc3\xa4";
        return s;
    }();
    std::vector<std::string> door32 = Door32("0", "0");
    door32[5] = longName;
    Write(Dir / "door32.sys", door32);
    ASSERT_EQ(TakeAndStore(), -1);
    EXPECT_EQ(CallerInfo.UserFirstName.str(), "J\x94rg");
    EXPECT_EQ(CallerInfo.UserName.str(), "J\x94rg " + std::string(30, '\x84'));

    ClearDir();
    std::vector<std::string> doorSys = DoorSys("COM0:");
    doorSys[9] = "j\xc3\xb6rg m\xc3\xbcller";
    doorSys[10] = "K\xc3\xb6ln";
    doorSys[34] = "\xc3\x85sa Sysop";
    Write(Dir / "door.sys", doorSys);
    ASSERT_EQ(TakeAndStore(), -1);
    EXPECT_EQ(CallerInfo.UserName.str(), "J\x94rg M\x81ller");
    EXPECT_EQ(CallerInfo.UserLocation.str(), "K\x94ln");
    EXPECT_EQ(CallerInfo.SysopName.str(), "\x8fsa Sysop");

    ClearDir();
    Write(Dir / "DORINFO1.DEF", {"M\xc3\xbcnchen BBS", "\xc3\x85sa", "", "COM0", "9600", "0",
                                 "J\xc3\xb6rg", "", "Paris \x94", "0", "100", "45"});
    ASSERT_EQ(TakeAndStore(), -1);
    EXPECT_EQ(CallerInfo.BbsName.str(), "M\x81NCHEN BBS");
    EXPECT_EQ(CallerInfo.SysopName.str(), "\x8fsa");
    EXPECT_EQ(CallerInfo.UserName.str(), "J\x94rg");
    EXPECT_EQ(CallerInfo.UserLocation.str(), "Paris \x94"); // CP437 already
}

TEST_F(NodeFilesTest, SearchOrderInTheNodeDirectory) {
    fs::create_directory(Dir / "node2");
    const fs::path node = Dir / "node2";
    // Four drop files lie side by side. Each step of the loop takes the winner and then removes
    // it, so the next in rank must come up: DORINFO2.DEF for node 2, DORINFO1.DEF, DOOR32.SYS and
    // last DOOR.SYS.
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
    // The directory is given bare, with a slash and as an absolute path, and NodeDir must come out
    // the same each time: absolute, with one slash at the end.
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
    auto dorinfo = [&](int n, std::string v, const char* end = "\r\n") {
        std::vector<std::string> l = {"BBS",  "S",     "Y",     "COM0", "9600", "0",
                                      "Mary", "Smith", "Paris", "0",    "100",  "45"};
        l[std::size_t(n - 1)] = v;
        std::string s;
        for (const std::string& x : l)
            s += x + end;
        return s;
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
        // Minutes that are no number are a bad drop file, not a time limit.
        {"dorinfo1.def", dorinfo(12, "30 minutes"),
         "minutes left \"30 minutes\" on line 12 is not a number"},
        {"dorinfo1.def", dorinfo(12, "", "\n"), "minutes left \"\" on line 12 is not a number"},
        {"dorinfo1.def", dorinfo(12, "lots", "\r"), "on line 12 is not a number"},
        {"dorinfo1.def", dorinfo(9, std::string("Par\0is", 6), "\n"), "is not a text file"},
        {"dorinfo1.def", "BBS\nS\nY\nCOM0\n", "line 5 (the speed) is missing"},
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

// The caller's line is a socket, a terminal or a pipe, whoever names it: DOOR32.SYS, -H or
// FOSSIL. Anything else ends the door before the call, with one line that names it.
TEST_F(NodeFilesTest, TheCallersLineMustBeALine) {
    WriteBytes(Dir / "line.txt", Bytes{'x'});
    const int file = open((Dir / "line.txt").c_str(), O_RDWR);
    const int null = open("/dev/null", O_RDWR);
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    struct Case {
        std::vector<std::string> Args;
        std::string Handle; // DOOR32.SYS line 2, of comm type 2
        const char* Said;   // nullptr: taken
    };
    const Case cases[] = {
        {{}, std::to_string(pair[0]), nullptr},
        {{}, std::to_string(file), "on line 2 is a regular file: the board must hand over"},
        {{}, std::to_string(null), "on line 2 is a device that is not a terminal"},
        {{"-H", std::to_string(pair[1])}, "-1", nullptr},
        {{"-H", std::to_string(file)}, "-1", "given with -H, is a regular file: give -H a socket"},
        {{"-H", std::to_string(null)}, "-1", "given with -H, is a device that is not a terminal"},
    };
    CallerInfo.DebugLog = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Handle + (c.Args.empty() ? "" : " -H " + c.Args[1]));
        Args(c.Args);
        Write(Dir / "door32.sys", Door32("2", c.Handle));
        EXPECT_EQ(TakeAndStore(), c.Said ? ExitNoDropFile : -1);
        // A mistake in the drop file is logged for node 01, one found after it for node 03.
        std::vector<std::string> log =
            LogMessages(Dir / (c.Args.empty() ? "DEBUG01.KZD" : "DEBUG03.KZD"));
        fs::remove(Dir / "DEBUG01.KZD");
        fs::remove(Dir / "DEBUG03.KZD");
        if (!c.Said) continue;
        ASSERT_EQ(log.size(), 1u);
        EXPECT_NE(log[0].find(c.Said), std::string::npos) << log[0];
    }

    // FOSSIL's line for the caller's port: the driver said nothing, the door names it.
    Args({});
    fs::remove(Dir / "door32.sys");
    Write(Dir / "DORINFO1.DEF",
          {"BBS", "S", "Y", "COM2", "9600", "0", "Mary", "Smith", "Paris", "1", "100", "45"});
    SerialDriverFromSetting("COM2=/dev/zero");
    ASSERT_EQ(TakeAndStore(), -1);
    EXPECT_EQ(HaltCodeOf(TakeCallerLine), ExitNoDropFile);
    std::vector<std::string> log = LogMessages(Dir / "DEBUG01.KZD");
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.back().find("the caller's line COM2=/dev/zero in FOSSIL is a device that is "
                              "not a terminal"),
              std::string::npos)
        << log.back();
    // A local call does not use the line.
    fs::remove(Dir / "DEBUG01.KZD");
    Write(Dir / "DORINFO1.DEF",
          {"BBS", "S", "Y", "COM0", "9600", "0", "Mary", "Smith", "Paris", "1", "100", "45"});
    ASSERT_EQ(TakeAndStore(), -1);
    EXPECT_EQ(HaltCodeOf(TakeCallerLine), -1);
    SerialUseLoopback();
    for (int fd : {file, null, pair[0], pair[1]})
        close(fd);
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
    // TakeDropFile has to come first: it sets the node directory in which ConvertExitInfo looks.
    ASSERT_EQ(HaltCodeOf(TakeDropFile), -1);
    ASSERT_EQ(HaltCodeOf(ConvertExitInfo), -1);
    EXPECT_EQ(CallerInfo.BbsType, BbsKind::QuickBbs275);
    EXPECT_EQ(ReadBytes(Dir / "node" / "exitinfo.bbs").size(), Ra200Size);
    EXPECT_EQ(ReadBytes(Dir / "node" / "EXITINFO.275"), host);
    EXPECT_EQ(Entries(Dir), (std::set<std::string>{"node"}));
    // The second call goes the other way: it restores the 2.75 record byte for byte and removes
    // EXITINFO.275.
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
    // A fresh record forgets the DOOR32.SYS, whose kind let the missing EXITINFO.BBS pass.
    DropFile = DropFileRecord();
    EXPECT_EQ(HaltCodeOf(ConvertExitInfo), ExitNoExitInfo); // a DORINFO caller still needs one
}

TEST_F(NodeFilesTest, ADirectoryInDorinfosPlaceFailsAsItAlwaysDid) {
    // Without options the door must fail here exactly as before: a run-time error of GetDorinfo,
    // not a refusal of the drop file.
    fs::create_directory(Dir / "DORINFO1.DEF");
    ASSERT_EQ(HaltCodeOf(TakeDropFile), -1);
    EXPECT_EQ(DropFile.Kind, DropFileKind::Dorinfo);
    // The exact number is left open. ErrorAddrSet tells a run-time error from a plain Halt with a
    // code.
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
