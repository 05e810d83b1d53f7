// Many nodes on one wall directory: 32 door processes in local calls, keys through pipes, all
// save an entry on the main wall at the same moment, then eight of them create walls at once.
// Afterwards the wall holds every entry whole, started by exactly one banner, the new walls have
// distinct numbers and the wall list names each of them once.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "e2e/support/harness.h"

namespace {

constexpr int Nodes = 32;
constexpr int Creators = 8;
constexpr int Timeout = 30000;
const char Paints[] = "RGYBMCW";
const char Digits[] = "1234567";

std::string Sgr(char digit) {
    return std::string("\x1b[3") + digit + "m";
}

std::string EntryOf(int node) {
    const std::string paint = Sgr(Digits[node % 7]);
    const std::string k = std::to_string(node);
    return "\x1b[37mFrom: Node " + k + "\r\n" + paint + "entry of node " + k + "\r\n" + paint +
           "second line of node " + k + "\r\n" + paint + std::string(52, '-') + "\r\n";
}

std::string BannerOf(int node) {
    const char paint = Paints[node % 7];
    const char line2 = paint == 'Y' ? '3' : '7';
    const char line3 = paint == 'C' || paint == 'B' ? '2' : Digits[node % 7];
    return Sgr('3') + "_-_-_-_-_-_-_-_-_\r\n" + Sgr(line2) + "The Sko-Ri-V Wall\r\n" + Sgr(line3) +
           "-_-_-_-_-_-_-_-_-\r\n";
}

struct Step {
    const char* Wait; // text to wait for
    int Count;        // how many times it must have shown
    std::function<std::string(int)> Keys;
};

void RunSteps(std::vector<DoorProcess>& nodes, const std::vector<int>& which,
              const std::vector<Step>& steps) {
    for (const Step& s : steps)
        for (int k : which) {
            ASSERT_TRUE(WaitForCount(nodes[k], s.Wait, s.Count, Timeout))
                << "node " << k << " waiting for " << s.Wait << "\n"
                << nodes[k].SysopBytes;
            SendSysopKeys(nodes[k], s.Keys(k));
        }
}

TEST(MultiNode, SimultaneousSavesAndCreatesLoseNothing) {
    const std::string dir = MakeTempDir();
    NodeOptions node;
    node.Graphics = 0;
    WriteNodeFiles(dir, node);

    std::vector<DoorProcess> nodes(Nodes);
    for (int k = 0; k < Nodes; ++k) {
        LaunchOptions o;
        o.Program = BuildPath("skoriv");
        o.WorkDir = dir;
        o.SysopPty = false;
        ASSERT_TRUE(Launch(o, nodes[k])) << k;
    }
    std::vector<int> all(Nodes);
    for (int k = 0; k < Nodes; ++k)
        all[k] = k;
    const auto fixed = [](const char* keys) { return [keys](int) { return std::string(keys); }; };

    // Every node writes its entry and stops at the review, then all save at once.
    ASSERT_NO_FATAL_FAILURE(RunSteps(
        nodes, all,
        {{"Would you like Instructions?", 1, fixed("n")},
         {"Enter Choice:", 1, fixed("w")},
         {" 1: The Main Wall Created By: The Sko-Ri-V Wall", 1, fixed("1")},
         {"Q=Quit", 1, [](int k) { return std::string(1, Paints[k % 7]); }},
         {"Line 1:", 1, [](int k) { return "entry of node " + std::to_string(k) + "\r"; }},
         {"Line 2:", 1, [](int k) { return "second line of node " + std::to_string(k) + "\r"; }},
         {"Line 3:", 1, fixed("\r")},
         {"Handle(Y/N)?", 1, fixed("y\r")},
         {"What Do you want to be called?", 1,
          [](int k) { return "Node " + std::to_string(k) + "\r"; }}}));
    for (int k : all)
        ASSERT_TRUE(WaitForCount(nodes[k], "Enter your choice: ", 1, Timeout)) << k;
    for (int k : all)
        SendSysopKeys(nodes[k], "s");

    // Eight nodes create a wall at the same moment; the others leave.
    std::vector<int> creators(all.begin(), all.begin() + Creators);
    std::vector<int> others(all.begin() + Creators, all.end());
    ASSERT_NO_FATAL_FAILURE(RunSteps(nodes, others, {{"Enter Choice:", 2, fixed("q")}}));
    ASSERT_NO_FATAL_FAILURE(RunSteps(nodes, creators, {{"Enter Choice:", 2, fixed("c")}}));
    for (int k : creators)
        ASSERT_TRUE(WaitForCount(nodes[k], "Choose a name for your wall: ", 1, Timeout)) << k;
    for (int k : creators)
        SendSysopKeys(nodes[k], "Wall of node " + std::to_string(k) + "\r");
    ASSERT_NO_FATAL_FAILURE(RunSteps(nodes, creators, {{"Enter Choice:", 3, fixed("q")}}));
    for (int k : all)
        EXPECT_EQ(WaitForExit(nodes[k], Timeout), 0) << "node " << k << "\n" << nodes[k].SysopBytes;

    // The wall: one banner, for the paint of the entry right behind it, then all 32 entries
    // whole, each once.
    const std::string wall = ReadFile(dir + "/WALL1.SKV");
    const std::size_t bannerSize = BannerOf(0).size();
    ASSERT_GT(wall.size(), bannerSize);
    std::size_t pos = bannerSize;
    std::set<int> seen;
    int first = -1;
    while (pos < wall.size()) {
        int found = -1;
        for (int k = 0; k < Nodes && found < 0; ++k)
            if (!seen.count(k) && wall.compare(pos, EntryOf(k).size(), EntryOf(k)) == 0) found = k;
        ASSERT_GE(found, 0) << "no whole entry at byte " << pos << ":\n" << wall.substr(pos, 200);
        if (first < 0) first = found;
        seen.insert(found);
        pos += EntryOf(found).size();
    }
    EXPECT_EQ(seen.size(), std::size_t(Nodes));
    EXPECT_EQ(wall.substr(0, bannerSize), BannerOf(first));
    EXPECT_EQ(Occurrences(wall, "The Sko-Ri-V Wall"), 1);

    // The walls made: numbers 2 to 9, each once in the list, with the file's own header.
    const std::string list = ReadFile(dir + "/CMENU.ANS");
    std::map<int, std::string> listed;
    std::set<std::string> names;
    for (std::size_t start = 0; start < list.size();) {
        const std::size_t end = list.find("\r\n", start);
        ASSERT_NE(end, std::string::npos) << list;
        const std::string line = list.substr(start, end - start);
        start = end + 2;
        const std::size_t colon = line.find(": ");
        ASSERT_NE(colon, std::string::npos) << line;
        const int number = std::stoi(line.substr(1, colon - 1));
        EXPECT_TRUE(listed.emplace(number, line.substr(colon + 2)).second)
            << "listed twice: " << line;
        names.insert(line.substr(colon + 2));
    }
    EXPECT_EQ(listed.size(), std::size_t(Creators)) << list;
    EXPECT_EQ(names.size(), std::size_t(Creators)) << list;
    for (int number = 2; number <= 9; ++number) {
        ASSERT_TRUE(listed.count(number)) << "wall " << number << " missing in\n" << list;
        EXPECT_EQ(ReadFile(dir + "/WALL" + std::to_string(number) + ".SKV"),
                  listed[number] + "\r\n");
    }
    for (int k : creators)
        EXPECT_TRUE(names.count("Wall of node " + std::to_string(k) + " Created By: Demo Caller"))
            << k;
    RemoveTree(dir);
}

} // namespace
