// The door's command line: every option in each of its spellings, and the mistakes that end the
// door with exit code 64 and one line naming them.
#include "door/cmdline.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs the parser on the given arguments and returns its result: -1 when the door is to go on,
// otherwise the exit code it is to end with. The values themselves land in the global CommandLine,
// which the tests read afterwards. The program name goes in first, before any c_str() is taken,
// because inserting moves the strings and would leave earlier pointers dangling.
int Read(std::vector<std::string> args) {
    args.insert(args.begin(), "skoriv");
    std::vector<const char*> argv;
    for (const std::string& a : args)
        argv.push_back(a.c_str());
    return ReadCommandLine(int(argv.size()), argv.data());
}

TEST(CommandLineTest, NoArgumentsIsTheDoorAsItAlwaysWas) {
    EXPECT_EQ(Read({}), -1);
    EXPECT_EQ(CommandLine.Node, 0);
    EXPECT_EQ(CommandLine.DropPath, "");
    EXPECT_EQ(CommandLine.Handle, -1);
    EXPECT_EQ(CommandLine.Telnet, TelnetChoice::AsTheLineSays);
    EXPECT_EQ(CommandLine.DoorDir, "");
}

// Short option with a separate value, short with the value attached, long with "=", long with a
// separate value: all four must give the same three fields.
TEST(CommandLineTest, EverySpellingOfAValue) {
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"-N", "7", "-D", "/n/7", "-W", "/d"},
             {"-N7", "-D/n/7", "-W/d"},
             {"--node=7", "--dropfile=/n/7", "--door-dir=/d"},
             {"--node", "7", "--dropfile", "/n/7", "--door-dir", "/d"}}) {
        SCOPED_TRACE(args[0]);
        ASSERT_EQ(Read(args), -1);
        EXPECT_EQ(CommandLine.Node, 7);
        EXPECT_EQ(CommandLine.DropPath, "/n/7");
        EXPECT_EQ(CommandLine.DoorDir, "/d");
    }
}

TEST(CommandLineTest, HandleAndTelnet) {
    // The handle must be a descriptor that is really open, so a socket pair supplies one; its
    // number differs from run to run and is turned into text for the argument.
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    std::string fd = std::to_string(pair[0]);
    ASSERT_EQ(Read({"-H", fd, "--telnet"}), -1);
    EXPECT_EQ(CommandLine.Handle, pair[0]);
    EXPECT_EQ(CommandLine.Telnet, TelnetChoice::On);
    ASSERT_EQ(Read({"--handle=" + fd, "--telnet", "--no-telnet"}), -1);
    EXPECT_EQ(CommandLine.Telnet, TelnetChoice::Off); // the last one counts
    close(pair[0]);
    close(pair[1]);
    // No line to hand the door.
    ASSERT_LT(fcntl(999, F_GETFD), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Read({"-H", "999"}), ExitUsage);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("not an open descriptor"),
              std::string::npos);
}

TEST(CommandLineTest, MistakesEndWithUsage) {
    struct Case {
        std::vector<std::string> Args;
        const char* Named; // in the first line on standard error
    };
    // An option that needs a value takes the next argument even if it starts with a dash, so "-N",
    // "-3" is a bad node number and not an unknown option. A missing value is reported under the
    // short spelling, "--door-dir" as "-W"; "--charset" is reported by its long name. Only auto
    // takes a wait, so "utf8:500" is refused as a character set, while "auto:0" is refused for its
    // wait.
    const Case cases[] = {
        {{"-N", "0"}, "node number \"0\" is not 1 to 99"},
        {{"--node=100"}, "node number \"100\" is not 1 to 99"},
        {{"-N", "x1"}, "node number \"x1\""},
        {{"-N", "-3"}, "node number \"-3\""},
        {{"-N"}, "-N needs a value"},
        {{"--door-dir"}, "-W needs a value"},
        {{"-H", "five"}, "handle \"five\" is not a descriptor number"},
        {{"--dropfile="}, "drop file or node directory is empty"},
        {{"--door-dir="}, "the door directory is empty"},
        {{"--telnet=yes"}, "--telnet takes no value"},
        {{"-X"}, "unknown option \"-X\""},
        {{"--nodes=2"}, "unknown option \"--nodes=2\""},
        {{"node2"}, "unexpected argument \"node2\""},
        {{"-N", "2", "-"}, "unexpected argument \"-\""},
        {{"--charset=latin1"}, "character set \"latin1\" is not cp437, utf8 or auto"},
        {{"--charset=utf8:500"}, "character set \"utf8:500\" is not cp437, utf8 or auto"},
        {{"--charset=auto:0"}, "the wait in \"auto:0\" is not 1 to 10000 milliseconds"},
        {{"--charset=Auto:2s"}, "the wait in \"Auto:2s\" is not 1 to 10000 milliseconds"},
        {{"--charset"}, "--charset needs a value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Named);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Read(c.Args), ExitUsage);
        std::string err = testing::internal::GetCapturedStderr();
        std::string first = err.substr(0, err.find('\n'));
        EXPECT_NE(first.find(c.Named), std::string::npos) << first;
        // Searching backwards from position 0 can match only at the very start, so this checks the
        // prefix of the line.
        EXPECT_EQ(first.rfind("skoriv: ", 0), 0u) << first;
        EXPECT_NE(err.find("usage: skoriv"), std::string::npos);
    }
}

TEST(CommandLineTest, CharacterSetByName) {
    // The name is kept just as typed, with its case and any wait: "UTF-8" stays "UTF-8" and
    // "auto:1500" stays whole.
    for (const char* name : {"cp437", "utf8", "auto", "UTF-8", "auto:1500"}) {
        ASSERT_EQ(Read({std::string("--charset=") + name}), -1) << name;
        EXPECT_EQ(CommandLine.Charset, name);
    }
    // The loop left "auto:1500" behind, so this also shows that each parse starts from the
    // defaults and not from the values of the one before.
    ASSERT_EQ(Read({}), -1);
    EXPECT_EQ(CommandLine.Charset, "") << "none given: the FOSSIL setting decides";
}

// Both options end the door with 0, a success, unlike the -1 that lets it go on. Reading the
// captured text also stops the capture, so it is started anew for the second option.
TEST(CommandLineTest, HelpAndVersionOnStandardOutput) {
    testing::internal::CaptureStdout();
    EXPECT_EQ(Read({"--help"}), 0);
    std::string help = testing::internal::GetCapturedStdout();
    for (const char* option :
         {"-N, --node=n", "-D, --dropfile=path", "-H, --handle=fd", "--telnet", "--no-telnet",
          "-W, --door-dir=dir", "--charset=cp437|utf8|auto[:MS]", "--version"})
        EXPECT_NE(help.find(option), std::string::npos) << option;

    testing::internal::CaptureStdout();
    EXPECT_EQ(Read({"--version"}), 0);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("skoriv"), std::string::npos);
}

} // namespace
