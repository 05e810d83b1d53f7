// Today's multi-node boards end to end: a node directory per call beside one door directory,
// DOOR32.SYS and DOOR.SYS callers (local, on a socket pair named by descriptor), DORINFOn.DEF,
// node numbers in the status bar and the error files, the command line's mistakes, set-up
// mistakes that stay readable, and sixteen different callers at once on one door directory.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/support/harness.h"
#include "e2e/support/independent_screen.h"
#include "platform/screen.h"

namespace fs = std::filesystem;

namespace {

// One limit shared by the WaitFor calls and VisitAndWriteOnWallOne in every scenario, the slow
// starts through a shell included.
constexpr int Timeout = 20000;

std::string Door32(const std::string& type, const std::string& handle, const std::string& name,
                   int minutes, int node) {
    return CrLf({type, handle, "38400", "Mystic 1.12", "1", name, "Sprayer", "100",
                 std::to_string(minutes), "1", std::to_string(node)});
}

std::string DoorSys(const std::string& port, const std::string& name, int minutes, int node) {
    std::vector<std::string> l(52, "");
    l[0] = port;
    l[1] = "38400";
    l[3] = std::to_string(node);
    l[9] = name;
    l[10] = "Springfield, Il";
    l[14] = "100";
    // The time left is given twice and both lines must agree: 30 minutes becomes "1800" seconds
    // here and "30" on the next line.
    l[17] = std::to_string(minutes * 60);
    l[18] = std::to_string(minutes);
    l[19] = "GR";
    l[34] = "Demo Sysop";
    return CrLf(l);
}

// Twelve lines. First and last name stand on lines of their own here, where the other two drop
// files carry the full name on one.
std::string Dorinfo(const std::string& port, const std::string& first, const std::string& last,
                    int minutes) {
    return CrLf({"DEMO BBS", "Demo", "Sysop", port, "38400 BAUD,N,8,1", "0", first, last,
                 "Springfield, Il", "1", "100", std::to_string(minutes)});
}

// A door directory with its configuration and a node directory beside it.
struct Board {
    // Root must stay declared before Door: members are initialised in declaration order, and Door
    // is built from Root.
    std::string Root = MakeTempDir();
    std::string Door = Root + "/door";
    Board() {
        fs::create_directories(Door);
        // The same four lines that ConfigFileText writes: sysop, board name, the password key and
        // the password. With "N" the password line is empty, so the callers in these tests meet no
        // password question.
        WriteFile(Door + "/skoriv.cfg", "Demo Sysop\r\nDemo BBS\r\nN\r\n\r\n");
    }
    // Calling it again for the same number is harmless, as create_directories accepts a directory
    // that exists. The path is always Root, "/node" and the number, which the EleBBS test relies
    // on when it fills in the guide's path.
    std::string Node(int n) {
        std::string dir = Root + "/node" + std::to_string(n);
        fs::create_directories(dir);
        return dir;
    }
};

// Names only, without descending into subdirectories. The set sorts them, so two snapshots compare
// equal whatever order the file system lists them in, and a file added or removed between them
// shows up as a difference.
std::set<std::string> Entries(const std::string& dir) {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    return names;
}

TEST(Boards, Door32OverASocketPairOnTheNamedDescriptor) {
    Board b;
    const std::string node = b.Node(3);
    WriteFile(node + "/door32.sys", Door32("2", "3", "John Smith", 58, 3));
    DoorProcess p;
    LaunchOptions o;
    o.Program = BuildPath("skoriv");
    o.WorkDir = node;
    o.Args = {"-W", b.Door};
    o.LineSocket = true; // fd 3, as line 2 says; no FOSSIL variable
    ASSERT_TRUE(Launch(o, p));
    // The raw telnet socket of some boards: the door offers echo and suppress-go-ahead.
    ASSERT_TRUE(WaitForCallerBytes(p, "\xff\xfb\x01\xff\xfb\x03", Timeout));
    ASSERT_TRUE(WaitForSysopText(p, "[Line 03]", Timeout)) << ScreenDump(p.Sysop);
    // Door32 writes no town, unlike DoorSys and Dorinfo, so nothing stands between "of" and "at"
    // and both spaces remain.
    EXPECT_TRUE(ScreenContains(p.Sysop, "John Smith of  at")) << ScreenDump(p.Sysop);
    VisitAndWriteOnWallOne(p, true, "Door32 socket", Timeout);
    EXPECT_EQ(WaitForExit(p, Timeout), 0);
    EXPECT_TRUE(ScreenContains(p.Caller, "Returning to Demo Bbs")) << ScreenDump(p.Caller);
    EXPECT_EQ(p.SysopBytes.find("Fossil not installed"), std::string::npos);
    EXPECT_EQ(p.SysopBytes.find("Environment Variable"), std::string::npos);
    // Nothing written back into the node directory; the entry on the door directory's wall.
    EXPECT_EQ(Entries(node), (std::set<std::string>{"door32.sys"}));
    EXPECT_NE(ReadFile(b.Door + "/WALL1.SKV").find("From: John Smith\r\n\x1b[32mDoor32 socket"),
              std::string::npos);
}

TEST(Boards, LocalCallsThroughDoor32AndDoorSys) {
    struct Case {
        const char* File;
        std::string Bytes;
        const char* Name;
        const char* Line;
    };
    // The names go in as "mary jones" and "JANE DOE" and must come out with capitals set right.
    // The nodes are 7 and 12 although both files lie in node1, so the line number shown has to
    // come from the drop file, padded to two digits. One file name is in capitals and one is not,
    // so both spellings must be found.
    for (const Case& c :
         {Case{"DOOR32.SYS", Door32("0", "0", "mary jones", 30, 7), "Mary Jones", "[Line 07]"},
          Case{"door.sys", DoorSys("COM0:", "JANE DOE", 30, 12), "Jane Doe", "[Line 12]"}}) {
        SCOPED_TRACE(c.File);
        // A new board for each case, so that the wall entry of the first call cannot satisfy a
        // check on the second.
        Board b;
        const std::string node = b.Node(1);
        WriteFile(node + "/" + c.File, c.Bytes);
        DoorProcess p;
        LaunchOptions o;
        o.Program = BuildPath("skoriv");
        o.WorkDir = b.Door;
        // Here the option names the directory and the door must find the file in it; the remote
        // DOOR.SYS test below passes the path of the file itself.
        o.Args = {"--dropfile=" + node};
        ASSERT_TRUE(Launch(o, p));
        ASSERT_TRUE(WaitForSysopText(p, c.Line, Timeout)) << ScreenDump(p.Sysop);
        EXPECT_TRUE(ScreenContains(p.Sysop, c.Name)) << ScreenDump(p.Sysop);
        VisitAndWriteOnWallOne(p, false, "Local call", Timeout);
        EXPECT_EQ(WaitForExit(p, Timeout), 0);
        EXPECT_EQ(Entries(node), (std::set<std::string>{c.File}));
    }
}

// -H is the line whatever the drop file says: a board that writes comm type 0 (and -1 or nothing
// for the handle) and hands the line over with -H has a remote caller, and a hang-up ends the
// call as on any other line.
TEST(Boards, HandleGivenWithALocalDoor32IsTheCallersLine) {
    struct Case {
        const char* Name;
        std::string Handle; // DOOR32.SYS line 2
        std::string Fd;     // -H
        bool LineIsStdio;
    };
    for (const Case& c :
         {Case{"-H 0, handle -1", "-1", "0", true}, Case{"-H 3, no handle", "", "3", false}}) {
        SCOPED_TRACE(c.Name);
        Board b;
        const std::string node = b.Node(5);
        WriteFile(node + "/DOOR32.SYS", Door32("0", c.Handle, "John Smith", 58, 5));
        DoorProcess p;
        LaunchOptions o;
        o.Program = BuildPath("skoriv");
        o.WorkDir = b.Door;
        o.Args = {"-D", node, "-H", c.Fd, "-W", b.Door};
        o.LineSocket = !c.LineIsStdio;
        o.LineIsStdio = c.LineIsStdio;
        ASSERT_TRUE(Launch(o, p));
        ASSERT_TRUE(WaitForCallerText(p, "Would you like Instructions? (Y/N)", Timeout))
            << ScreenDump(p.Caller);
        SendCallerKeys(p, "n");
        ASSERT_TRUE(WaitForCallerText(p, "-=Press any key to contuine=-", Timeout))
            << ScreenDump(p.Caller);
        CloseLine(p);
        EXPECT_EQ(WaitForExit(p, Timeout), 1);
        const std::string err = ReadFile(b.Door + "/SKORI05.ERR");
        EXPECT_NE(err.find("Carrier Lost"), std::string::npos) << err;
    }
}

TEST(Boards, DoorSysRemoteOnTheHandleGiven) {
    Board b;
    const std::string node = b.Node(2);
    WriteFile(node + "/DOOR.SYS", DoorSys("COM1:", "JANE DOE", 40, 2));
    DoorProcess p;
    LaunchOptions o;
    o.Program = BuildPath("skoriv");
    o.WorkDir = b.Door;
    // DOOR.SYS names only a port, "COM1:", and has no line for a descriptor, so -H has to say that
    // the caller is on descriptor 3.
    o.Args = {"-D", node + "/DOOR.SYS", "-H", "3"};
    o.LineSocket = true;
    ASSERT_TRUE(Launch(o, p));
    VisitAndWriteOnWallOne(p, true, "Door.sys remote", Timeout);
    EXPECT_EQ(WaitForExit(p, Timeout), 0);
    // No telnet on a DOOR.SYS line unless asked for.
    EXPECT_EQ(p.CallerBytes.find("\xff\xfb\x01"), std::string::npos);
    EXPECT_NE(ReadFile(b.Door + "/WALL1.SKV").find("From: Jane Doe\r\n"), std::string::npos);
}

TEST(Boards, DorinfoOfNodeTwoAndItsErrorFile) {
    Board b;
    const std::string node = b.Node(2);
    NodeOptions n;
    n.Port = "COM1";
    // The configuration belongs to the door directory, where Board has already written it; the
    // node directory gets only the board's files.
    n.WriteConfig = false;
    WriteNodeFiles(node, n);
    // The number in the file name must match the -N 2 below, otherwise the door would look for a
    // DORINFO file that is not there.
    fs::rename(node + "/DORINFO1.DEF", node + "/DORINFO2.DEF");
    const std::string exitInfo = ReadFile(node + "/EXITINFO.BBS");
    DoorProcess p;
    LaunchOptions o;
    o.Program = BuildPath("skoriv");
    o.WorkDir = node;
    o.Args = {"-N", "2", "-W", b.Door, "-H", "3"};
    o.Env = {"RA=" + node};
    o.LineSocket = true;
    ASSERT_TRUE(Launch(o, p));
    ASSERT_TRUE(WaitForSysopText(p, "[Line 02]", Timeout)) << ScreenDump(p.Sysop);
    ASSERT_TRUE(WaitForCallerText(p, "Would you like Instructions? (Y/N)", Timeout));
    // The line is dropped only after the caller has seen the first question, so the door is
    // certainly running and has to notice the loss while it waits for a key. It then ends with
    // code 1 and leaves an error file.
    CloseLine(p);
    EXPECT_EQ(WaitForExit(p, Timeout), 1);
    const std::string log = ReadFile(b.Door + "/SKORI02.ERR");
    // rfind with position 0 can match only at the very start, so this asks whether the log begins
    // with the heading. The file name and the heading both carry the node as 02.
    EXPECT_EQ(log.rfind("Error Log Generated by Sko-ri-v Wall On Node 02\r\n \r\n", 0), 0u) << log;
    EXPECT_NE(log.find("Carrier Lost"), std::string::npos) << log;
    EXPECT_EQ(Entries(b.Door), (std::set<std::string>{"skoriv.cfg", "SKORI02.ERR"}));
    EXPECT_EQ(ReadFile(node + "/EXITINFO.BBS"), exitInfo);
}

TEST(Boards, CommandLineMistakesWriteNothing) {
    Board b;
    // An unknown option, a node number out of range, an option without its value and a value that
    // is not a number.
    for (std::vector<std::string> args :
         std::vector<std::vector<std::string>>{{"--nodes=2"}, {"-N", "0"}, {"-N"}, {"-H", "x"}}) {
        SCOPED_TRACE(args[0]);
        DoorProcess p;
        LaunchOptions o;
        o.Program = BuildPath("skoriv");
        o.WorkDir = b.Door;
        o.Args = args;
        // With debugging on, a door that got as far as its set-up would leave a debug log, as in
        // SetUpMistakesStayReadable. The door directory must still hold skoriv.cfg alone, so the
        // refusal has to come before any file is opened for writing.
        o.Env = {"KZ_DEBUG=ON"};
        o.SysopPty = false;
        ASSERT_TRUE(Launch(o, p));
        EXPECT_EQ(WaitForExit(p, Timeout), 64);
        EXPECT_EQ(p.SysopBytes.rfind("skoriv: ", 0), 0u) << p.SysopBytes;
        EXPECT_NE(p.SysopBytes.find("usage: skoriv"), std::string::npos);
        EXPECT_EQ(Entries(b.Door), (std::set<std::string>{"skoriv.cfg"}));
    }
}

// What a terminal emulator that is not ours shows after the door has ended: Debian's pyte fed
// with every byte the sysop's terminal received, its rows without trailing blanks.
std::string PyteScreen(const std::string& bytes) {
    PyteView view;
    std::string error;
    EXPECT_TRUE(ReadWithPyte(bytes, StreamEncoding::Utf8, view, error)) << error;
    std::string shown;
    // For a blank row find_last_not_of gives npos, and adding 1 wraps it to 0, so the row becomes
    // an empty string. Blank rows above the first text add nothing at all; later ones leave an
    // empty line.
    for (const std::string& row : view.Text)
        shown += (shown.empty() ? "" : "\n") + row.substr(0, row.find_last_not_of(' ') + 1);
    return shown + "\n";
}

TEST(Boards, SetUpMistakesStayReadable) {
    struct Case {
        const char* Name;
        int Code;
        std::string Screen; // still on the sysop's terminal after the end
        std::string Said;   // the line on standard error
        bool Recorded;      // in the node's error file too: an end of exit code 0
    };
    for (const Case& c :
         {Case{"no skoriv.cfg", 0, "Skoriv.CFG NOT FOUND", "skoriv: skoriv.cfg not found", true},
          Case{"comm type 7", 4, "is not 0, 1 or 2", "skoriv: drop file ", false},
          // The closing screen follows the message on the local screen.
          Case{"no line", 0, "Min Remaining", "skoriv: no line for COM2", true}}) {
        SCOPED_TRACE(c.Name);
        Board b;
        const std::string node = b.Node(4);
        const std::string name = c.Name;
        if (name == "no skoriv.cfg") fs::remove(b.Door + "/skoriv.cfg");
        if (name == "no line") // a remote DOOR.SYS caller, but neither FOSSIL nor -H
            WriteFile(node + "/door.sys", DoorSys("COM2:", "Amy Bee", 30, 4));
        else
            WriteFile(node + "/door32.sys",
                      Door32(name == "comm type 7" ? "7" : "0", "0", "Amy Bee", 30, 4));
        const std::set<std::string> before = Entries(b.Door);
        DoorProcess p;
        LaunchOptions o;
        o.Program = BuildPath("skoriv");
        o.WorkDir = node;
        o.Args = {"-N", "4", "-W", b.Door};
        o.Env = {"KZ_DEBUG=ON"};
        ASSERT_TRUE(Launch(o, p));
        EXPECT_EQ(WaitForExit(p, Timeout), c.Code);
        Pump(p, 200);
        // After the terminal left its alternate screen, the last screen and the line are there.
        const std::size_t left = p.SysopBytes.rfind("\x1b[?1049l");
        ASSERT_NE(left, std::string::npos);
        const std::string after = p.SysopBytes.substr(left);
        EXPECT_NE(after.find(c.Screen), std::string::npos) << after;
        EXPECT_NE(after.find(c.Said), std::string::npos) << after;
        const std::string shown = PyteScreen(p.SysopBytes);
        EXPECT_NE(shown.find(c.Screen), std::string::npos) << shown;
        EXPECT_NE(shown.find(c.Said), std::string::npos) << shown;
        // The debug log has it too, and the error file where the exit code says nothing;
        // nothing else was written into the door directory.
        std::set<std::string> now = Entries(b.Door);
        now.erase("DEBUG04.KZD");
        if (c.Recorded) {
            const std::string err = ReadFile(b.Door + "/SKORI04.ERR");
            EXPECT_EQ(err.rfind("Error Log Generated by Sko-ri-v Wall On Node 04\r\n \r\n ! ", 0),
                      0u)
                << err;
            EXPECT_NE(err.find(c.Said.substr(8)), std::string::npos) << err;
            now.erase("SKORI04.ERR");
        }
        EXPECT_EQ(now, before);
        const std::string debug = ReadFile(b.Door + "/DEBUG04.KZD");
        EXPECT_NE(debug.find(c.Said.substr(8)), std::string::npos) << debug;
    }
}

// ---- Each board's command line, as the guide gives it ------------------------------------------

// The guide's section whose heading starts with heading, up to the next one.
std::string GuideSection(const std::string& heading) {
    // The guide is read from the source tree at run time, so renaming a heading or changing a
    // command there can fail these tests.
    const std::string guide = ReadFile(std::string(SKORIV_SOURCE_DIR) + "/docs/sysop-guide.md");
    const std::size_t at = guide.find("\n## " + heading);
    EXPECT_NE(at, std::string::npos) << heading;
    if (at == std::string::npos) return "";
    // The search starts one past the section's own heading, or it would find that again. A "### "
    // subheading does not end the section, because the pattern wants a space after the second
    // hash.
    const std::size_t end = guide.find("\n## ", at + 1);
    return guide.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The first line of the section that holds the door's program.
std::string CommandLineIn(const std::string& section) {
    // The trailing blank in the search text matters: it passes over lines that only mention the
    // program's path, and InPlace cuts the line at the same text.
    std::istringstream lines(section);
    for (std::string line; std::getline(lines, line);)
        if (line.find("/usr/local/bin/skoriv ") != std::string::npos) return line;
    ADD_FAILURE() << "no command line in " << section;
    return "";
}

// The search goes on behind the text just put in, so a replacement that contains the searched text
// is not replaced again and the loop ends. The searched text must not be empty, as that would
// match for ever.
void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Splits at white space only and knows no quotes, so placeholders are filled in first and the
// paths put in must contain no blanks.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// The tests fill this by position: {Words(line)} leaves the line on descriptor 3, {words, true}
// puts it on standard input and output.
struct BoardStart {
    std::vector<std::string> Args; // after the program
    bool LineIsStdio = false;      // else the socket pair is descriptor 3
};

// Runs the door as the board would and has the caller write on the wall through it.
void RunBoard(Board& b, const std::string& node, const BoardStart& start,
              const std::vector<std::string>& env, const std::string& caller,
              const std::string& text) {
    const std::set<std::string> before = Entries(node);
    DoorProcess p;
    LaunchOptions o;
    o.Program = BuildPath("skoriv");
    o.WorkDir = b.Door; // the start-up directory the guide gives the board
    o.Args = start.Args;
    o.Env = env;
    o.LineSocket = !start.LineIsStdio;
    o.LineIsStdio = start.LineIsStdio;
    // A failed ASSERT leaves only this helper, which must return void for that; the calling test
    // then goes on to its own remaining checks.
    ASSERT_TRUE(Launch(o, p));
    VisitAndWriteOnWallOne(p, true, text, Timeout);
    EXPECT_EQ(WaitForExit(p, Timeout), 0) << p.SysopBytes;
    // The caller's name is expected in mixed case, as the door writes it on the wall, followed
    // directly by the colour sequence and the text.
    EXPECT_NE(ReadFile(b.Door + "/WALL1.SKV").find("From: " + caller + "\r\n\x1b[32m" + text),
              std::string::npos);
    EXPECT_EQ(Entries(node), before);
}

// The program and the door directory of the guide, in the test's places.
std::string InPlace(std::string line, const Board& b) {
    // Drops the program and everything before it, then everything from the closing backquote of
    // the guide's code span. A line without a backquote is kept to its end. The board's own
    // placeholders stay in for the test to fill.
    const std::size_t at = line.find("/usr/local/bin/skoriv ");
    line = line.substr(at + std::string("/usr/local/bin/skoriv ").size());
    line = line.substr(0, line.find('`'));
    ReplaceAll(line, "/bbs/doors/skoriv", b.Door);
    return line;
}

TEST(BoardCommandLines, Synchronet) {
    Board b;
    const std::string node = b.Node(5);
    WriteFile(node + "/DOOR32.SYS", Door32("2", "3", "Syn Caller", 45, 5));
    std::string line = InPlace(CommandLineIn(GuideSection("7. Synchronet")), b);
    // The test does the board's part and expands its placeholders. Here %N is the node directory
    // and %# the number, whereas in the Mystic test %N is the number and %P the directory.
    ReplaceAll(line, "%#", "5");
    ReplaceAll(line, "%N", node);
    ReplaceAll(line, "%H", "3");
    RunBoard(b, node, {Words(line)}, {}, "Syn Caller", "Synchronet");
    EXPECT_FALSE(fs::exists(b.Door + "/SKORI05.ERR"));
}

TEST(BoardCommandLines, Mystic) {
    Board b;
    const std::string node = b.Node(6);
    WriteFile(node + "/door32.sys", Door32("2", "3", "Mys Caller", 45, 6));
    std::string line = InPlace(CommandLineIn(GuideSection("8. Mystic")), b);
    ReplaceAll(line, "%N", "6");
    ReplaceAll(line, "%P", node);
    ReplaceAll(line, "%H", "3");
    RunBoard(b, node, {Words(line)}, {}, "Mys Caller", "Mystic");
}

TEST(BoardCommandLines, Enigma) {
    Board b;
    const std::string node = b.Node(7);
    WriteFile(node + "/door32.sys", Door32("2", "42", "Eni Caller", 45, 7));
    const std::string section = GuideSection("9. ENiGMA");
    const std::size_t at = section.find("args: [");
    ASSERT_NE(at, std::string::npos);
    // "args: [" is 7 characters long, so the text taken starts just behind the bracket and ends
    // just before the closing one.
    std::string args = section.substr(at + 7, section.find(']', at) - at - 7);
    ReplaceAll(args, "{node}", "7");
    ReplaceAll(args, "{dropFilePath}", node + "/door32.sys");
    ReplaceAll(args, "/bbs/doors/skoriv", b.Door);
    std::vector<std::string> words;
    // q stands on an opening quote and close on its partner; moving q to close makes the next
    // search find the following opening quote. A list such as "-N", "7" gives the words -N and 7,
    // and a blank inside quotes would not split a word.
    for (std::size_t q = args.find('"'); q != std::string::npos; q = args.find('"', q + 1)) {
        const std::size_t close = args.find('"', q + 1);
        words.push_back(args.substr(q + 1, close - q - 1));
        q = close;
    }
    // RunBoard starts the built program with the line on standard input and output whatever the
    // guide says, so the guide's cmd and io lines are checked here by themselves.
    EXPECT_NE(section.find("cmd: /usr/local/bin/skoriv\n"), std::string::npos);
    EXPECT_NE(section.find("io: stdio"), std::string::npos);
    RunBoard(b, node, {words, true}, {}, "Eni Caller", "Enigma");
}

TEST(BoardCommandLines, EleBbs) {
    Board b;
    const std::string node = b.Node(8);
    WriteFile(node + "/DORINFO1.DEF", Dorinfo("COM1", "ELE", "CALLER", 45));
    std::string exitInfo(2363, '\0');
    // The name is stored with its length in front: 10 at offset 241, then the ten characters of
    // "Ele Caller" from 242. Another name needs its own length in both places, and replacing as
    // many bytes as are put in keeps the file's size.
    exitInfo[241] = 10;
    exitInfo.replace(242, 10, "Ele Caller");
    WriteFile(node + "/EXITINFO.BBS", exitInfo);
    std::string line = InPlace(CommandLineIn(GuideSection("10. EleBBS")), b);
    // Together with the next replacement this turns /bbs/ele/node*N into Root's node8, the
    // directory made by b.Node(8) above.
    ReplaceAll(line, "/bbs/ele/node", b.Root + "/node");
    ReplaceAll(line, "*N", "8");
    RunBoard(b, node, {Words(line), true}, {"RA=" + node}, "Ele Caller", "EleBBS");
    EXPECT_EQ(ReadFile(node + "/EXITINFO.BBS"), exitInfo);
}

// The Windows boards' lines of the guide, run by the Linux door with the guide's Windows paths in
// the test's places: the same options, and the caller's socket named by DOOR32.SYS's second line
// alone, as a Windows board hands it over.
TEST(BoardCommandLines, WindowsBoards) {
    const std::string section = GuideSection("20. Windows boards");
    const std::string program = "C:\\doors\\skoriv\\skoriv.exe ";
    struct Case {
        const char* Lead; // the line is the first after it that starts the door
        int Node;
        std::vector<std::pair<std::string, std::string>> Placeholders; // "@" is the node directory
    };
    const Case cases[] = {
        {"### The command line of each board", 1, {{"C:\\bbs\\node1\\", "@/"}}},
        {"**Synchronet for Windows.**", 5, {{"%#", "5"}, {"%N", "@"}}},
        {"**Mystic for Windows.**", 6, {{"%N", "6"}, {"%P", "@"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Lead);
        Board b;
        const std::string node = b.Node(c.Node);
        WriteFile(node + "/door32.sys", Door32("2", "3", "Win Caller", 45, c.Node));
        const std::size_t lead = section.find(c.Lead);
        ASSERT_NE(lead, std::string::npos);
        const std::size_t at = section.find(program, lead);
        ASSERT_NE(at, std::string::npos);
        std::string line = section.substr(at + program.size());
        line = line.substr(0, line.find_first_of("`\n"));
        ReplaceAll(line, "C:\\doors\\skoriv", b.Door);
        for (const auto& [from, to] : c.Placeholders)
            ReplaceAll(line, from, to == "@" ? node : to == "@/" ? node + "/" : to);
        const std::vector<std::string> words = Words(line);
        EXPECT_EQ(std::count(words.begin(), words.end(), "-H"), 0) << line;
        RunBoard(b, node, {words}, {}, "Win Caller", "Windows");
    }
}

TEST(BoardCommandLines, TheTelnetTryOut) {
    // The guide's recipe with socat as the board; the test connects as the telnet client would.
    Board b;
    std::string recipe = GuideSection("6. Try it over telnet");
    recipe = recipe.substr(recipe.find("    mkdir"));
    recipe = recipe.substr(0, recipe.find("\n\n"));
    // A port nobody listens on: the system picks one, and it is given back for socat.
    int port = 0;
    {
        const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port = ntohs(address.sin_port);
        close(probe);
    }
    ReplaceAll(recipe, "/tmp/trynode", b.Root + "/trynode");
    ReplaceAll(recipe, "/usr/local/bin/skoriv", BuildPath("skoriv"));
    ReplaceAll(recipe, "/bbs/doors/skoriv", b.Door);
    ReplaceAll(recipe, "2323", std::to_string(port));
    ReplaceAll(recipe, ",fork", ""); // one call, then socat ends
    WriteFile(b.Root + "/recipe.sh", recipe + "\n");
    DoorProcess board;
    LaunchOptions o;
    o.Program = "/bin/sh";
    o.Args = {b.Root + "/recipe.sh"};
    o.WorkDir = b.Root;
    o.SysopPty = false;
    ASSERT_TRUE(Launch(o, board));
    int fd = -1;
    for (int tries = 0; tries < 200 && fd < 0; tries++) {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(fd);
            fd = -1;
            usleep(50000);
        }
    }
    ASSERT_GE(fd, 0) << board.SysopBytes;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); // the harness reads without blocking
    board.LineFd = fd;
    ASSERT_TRUE(WaitForCallerBytes(board, "\xff\xfb\x01", Timeout)) << board.CallerBytes;
    // A telnet client's answer is taken out of the caller's keys.
    SendCallerKeys(board, "\xff\xfd\x01\xff\xfd\x03");
    ASSERT_TRUE(WaitForCallerText(board, "(Y/N)", Timeout)) << board.CallerBytes;
    // The recipe's terminal speaks UTF-8: the first screen, the telnet offers left out, is one
    // such a terminal shows whole, cleared first and with the PC's glyphs as themselves.
    std::string screen = board.CallerBytes;
    for (std::size_t at = screen.find('\xff'); at != std::string::npos; at = screen.find('\xff'))
        screen.erase(at, 3);
    EXPECT_NE(screen.find("\x1b[2J\x1b[H"), std::string::npos) << screen;
    PyteView view;
    std::string error;
    ASSERT_TRUE(ReadWithPyte(screen, StreamEncoding::Utf8, view, error)) << error;
    EXPECT_EQ(view.NotCp437, "") << view.Dump();
    EXPECT_TRUE(view.Shows("▲")) << view.Dump();
    VisitAndWriteOnWallOne(board, true, "Over telnet", Timeout);
    EXPECT_EQ(WaitForExit(board, Timeout), 0) << board.SysopBytes;
    EXPECT_NE(ReadFile(b.Door + "/WALL1.SKV").find("From: Test Caller"), std::string::npos);
}

TEST(BoardCommandLines, TheStartScriptForALocalCall) {
    // COM0 in the door directory's DORINFO1.DEF: no line, the keyboard stays the sysop's.
    Board b;
    fs::copy(std::string(SKORIV_SOURCE_DIR) + "/share/door-template", b.Door,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::create_symlink(BuildPath("skoriv"), b.Door + "/skoriv");
    NodeOptions n;
    n.WriteConfig = false;
    WriteNodeFiles(b.Door, n);
    DoorProcess p;
    LaunchOptions o;
    o.Program = b.Door + "/skoriv.sh";
    // The script is started from outside the door directory, so it has to find the door and its
    // files without help from the current directory.
    o.WorkDir = b.Root;
    o.Env = {"RA=" + b.Door};
    ASSERT_TRUE(Launch(o, p));
    VisitAndWriteOnWallOne(p, false, "Local script", Timeout);
    EXPECT_EQ(WaitForExit(p, Timeout), 0);
    EXPECT_EQ(p.SysopBytes.find("Fossil"), std::string::npos);
}

TEST(BoardCommandLines, MakeDemoStartsFromTheTemplate) {
    Board b;
    fs::create_symlink(BuildPath("skoriv"), b.Root + "/skoriv");
    DoorProcess p;
    LaunchOptions o;
    o.Program = "/bin/bash";
    o.Args = {std::string(SKORIV_SOURCE_DIR) + "/scripts/demo.sh", b.Root};
    o.WorkDir = b.Root;
    ASSERT_TRUE(Launch(o, p));
    ASSERT_TRUE(WaitForSysopText(p, "Would you like Instructions? (Y/N)", Timeout))
        << ScreenDump(p.Sysop);
    SendSysopKeys(p, "n");
    // The text must match the door's screen letter for letter, spelling included. Each key is sent
    // only once the prompt it answers is showing.
    ASSERT_TRUE(WaitForSysopText(p, "-=Press any key to contuine=-", Timeout));
    SendSysopKeys(p, " ");
    ASSERT_TRUE(WaitForSysopText(p, "(Q)uit to the BBS", Timeout));
    SendSysopKeys(p, "w");
    ASSERT_TRUE(WaitForSysopText(p, "What wall would you like to write to?", Timeout))
        << ScreenDump(p.Sysop);
    EXPECT_FALSE(ScreenContains(p.Sysop, "ShowFile Error")) << ScreenDump(p.Sysop);
    // The sysop's terminal is in raw mode with ISIG off, so Ctrl-C arrives as a plain byte and not
    // as a signal. The door ends with code 255 and still writes its error file.
    SendSysopKeys(p, "\x03");
    EXPECT_EQ(WaitForExit(p, Timeout), 255);
    EXPECT_TRUE(fs::exists(b.Root + "/demo-node/DORINFO1.DEF"));
    EXPECT_TRUE(fs::exists(b.Root + "/demo-door/skoriv.cfg"));
    EXPECT_TRUE(fs::exists(b.Root + "/demo-door/SKORI01.ERR")); // the logs in the door directory
}

} // namespace
