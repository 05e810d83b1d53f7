// skorwall changing the walls while eight doors write on them: entries taken off the main wall
// and wall 2 and wall 3 removed while four doors save entries on each of the two walls. Every
// other entry stays whole and in place, nothing a door saved is lost, and the next wall a door
// creates takes the freed number with the list telling the truth. And a wall removed while a
// caller writes on it is not made again by the caller's save.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "e2e/support/harness.h"
#include "e2e/support/independent_screen.h"
#include "e2e/support/tool_run.h"

namespace {

// Nodes 0-3 write on wall 1 and nodes 4-7 on wall 2. The split is Nodes / 2, but the second
// WallCheck below has its first node, 4, written out, so the two must change together.
constexpr int Nodes = 8;
constexpr int Rounds = 3;
constexpr int Timeout = 30000;
// Paints and Digits go together by index: the key pressed for a colour and the digit its escape
// sequence has in the file. Node 2 presses Y and its entry must hold ESC[33m; node 7 wraps round
// to R and 1.
const char Paints[] = "RGYBMCW";
const char Digits[] = "1234567";
const std::string Esc = "\x1b";
const std::string Banner = Esc + "[33m_-_-_-_-_-_-_-_-_\r\n" + Esc + "[37mThe Sko-Ri-V Wall\r\n" +
                           Esc + "[31m-_-_-_-_-_-_-_-_-\r\n";

// Gives the exact bytes of an entry with one line of text, since the check compares whole entries.
// The paint sequence comes twice, before the text and again before the 52 dashes, and each of the
// three lines ends in CR LF.
std::string Entry(const std::string& from, char digit, const std::string& text) {
    const std::string paint = Esc + "[3" + digit + "m";
    return Esc + "[37mFrom: " + from + "\r\n" + paint + text + "\r\n" + paint +
           std::string(52, '-') + "\r\n";
}

// The number stands in both the From line and the text, so no two fixtures of a wall are alike and
// the check can tell which were taken off.
std::string OldEntry(const std::string& wall, int k) {
    return Entry("Old " + wall + " " + std::to_string(k), '6', "fixture " + std::to_string(k));
}

// Must agree with the keys typed in the rounds below: the handle "Node k", the text and the paint.
// Node 5 in round 2 gives "round 2 of node 5" in ESC[36m.
std::string DoorEntry(int node, int round) {
    return Entry("Node " + std::to_string(node), Digits[node % 7],
                 "round " + std::to_string(round) + " of node " + std::to_string(node));
}

// The entries after the head of a wall file, as the doors and the fixture wrote them: each must
// be one of the known entries, whole. Fails with the byte offset of the first one that is not.
::testing::AssertionResult SplitKnown(const std::string& bytes, std::size_t from,
                                      const std::vector<std::string>& known,
                                      std::vector<int>& order) {
    order.clear();
    // Each pass moves on by the length of the entry it matched, so the loop succeeds only when the
    // entries fill the file to its last byte. An entry cut short at the end fails, because compare
    // then sees fewer bytes than the known entry has.
    for (std::size_t pos = from; pos < bytes.size();) {
        int found = -1;
        // The first match is enough, as no known entry is the beginning of another: "Old main 1"
        // is followed by CR where "Old main 10" has a 0.
        for (std::size_t k = 0; k < known.size() && found < 0; ++k)
            if (bytes.compare(pos, known[k].size(), known[k]) == 0) found = int(k);
        if (found < 0)
            return ::testing::AssertionFailure()
                   << "no whole entry at byte " << pos << ": " << bytes.substr(pos, 120);
        order.push_back(found);
        pos += known[std::size_t(found)].size();
    }
    return ::testing::AssertionSuccess();
}

TEST(WallToolMultiNode, ChangesWhileEightDoorsWriteLoseNothing) {
    const std::string dir = MakeTempDir();
    NodeOptions node;
    node.Graphics = 0;
    WriteNodeFiles(dir, node);
    std::string main = Banner, two = "Two Created By: S\r\n";
    for (int k = 1; k <= 10; ++k)
        main += OldEntry("main", k);
    for (int k = 1; k <= 6; ++k)
        two += OldEntry("two", k);
    WriteFile(dir + "/WALL1.SKV", main);
    WriteFile(dir + "/WALL2.SKV", two);
    WriteFile(dir + "/WALL3.SKV", "Three Created By: S\r\n");
    // Wall 4 is not touched by the tools. With it there, a freed 3 is a gap in the numbers and not
    // simply the one after the last wall.
    WriteFile(dir + "/WALL4.SKV", "Four Created By: S\r\n");
    WriteFile(dir + "/CMENU.ANS",
              " 2: Two Created By: S\r\n 3: Three Created By: S\r\n 4: Four Created By: S\r\n");

    std::vector<DoorProcess> nodes(Nodes);
    for (int k = 0; k < Nodes; ++k) {
        LaunchOptions o;
        o.Program = BuildPath("skoriv");
        o.WorkDir = dir;
        // On a pipe the sysop's side is the raw stream, where a prompt that comes again adds
        // another occurrence to count.
        o.SysopPty = false;
        ASSERT_TRUE(Launch(o, nodes[k])) << k;
    }
    const auto wallOf = [](int k) { return k < Nodes / 2 ? '1' : '2'; };
    struct Step {
        const char* Wait;
        std::function<std::string(int)> Keys;
    };
    // Takes all the nodes through a step before the next one starts. The count is of the prompt
    // since the door began, so round 1 waits for the second "Enter Choice:"; a lower count would
    // be met by the old prompt and the keys sent too early. A failed ASSERT leaves only this
    // lambda, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    const auto run = [&](int count, const std::vector<Step>& steps) {
        for (const Step& s : steps)
            for (int k = 0; k < Nodes; ++k) {
                ASSERT_TRUE(WaitForCount(nodes[k], s.Wait, count, Timeout))
                    << "node " << k << " waiting for " << s.Wait << "\n"
                    << nodes[k].SysopBytes;
                SendSysopKeys(nodes[k], s.Keys(k));
            }
    };
    ASSERT_NO_FATAL_FAILURE(run(1, {{"Would you like Instructions?", [](int) { return "n"; }}}));

    // The sysop's changes start, all at once, while the doors save: half the doors have been
    // told to save before, half after. Five entries off the main wall, three off wall 2, and
    // wall 3 removed, over the three rounds.
    const std::vector<std::vector<std::vector<std::string>>> changes{
        {{"remove-entry", "1", "1"}, {"remove-entry", "2", "1"}, {"remove-wall", "3"}},
        {{"remove-entry", "1", "1"}, {"remove-entry", "1", "1"}, {"remove-entry", "2", "1"}},
        {{"remove-entry", "1", "1"}, {"remove-entry", "1", "1"}, {"remove-entry", "2", "1"}}};
    // The tools always name entry 1, the oldest, and doors add theirs at the end, so the result
    // doesn't depend on which of two removals runs first. Wall 1 loses 1 + 2 + 2 entries and keeps
    // fixtures 6-10; wall 2 loses 1 + 1 + 1 and keeps 4-6.
    for (int round = 0; round < Rounds; ++round) {
        ASSERT_NO_FATAL_FAILURE(
            run(round + 1, {{"Enter Choice:", [](int) { return "w"; }},
                            {" 1: The Main Wall Created By: The Sko-Ri-V Wall",
                             [&](int k) { return std::string(1, wallOf(k)); }},
                            {"Q=Quit", [](int k) { return std::string(1, Paints[k % 7]); }},
                            {"Line 1:",
                             [&](int k) {
                                 return "round " + std::to_string(round) + " of node " +
                                        std::to_string(k) + "\r";
                             }},
                            {"Line 2:", [](int) { return "\r"; }},
                            {"Handle(Y/N)?", [](int) { return "y\r"; }},
                            {"What Do you want to be called?",
                             [](int k) { return "Node " + std::to_string(k) + "\r"; }}}));
        // Every door must stand at the save prompt before the first "s" goes out, or the saves
        // would be spread out by the typing and hardly meet the tools.
        for (int k = 0; k < Nodes; ++k)
            ASSERT_TRUE(WaitForCount(nodes[k], "Enter your choice: ", round + 1, Timeout)) << k;
        // Even nodes save first and odd ones after the tools have started, which puts two doors of
        // each wall on either side.
        for (int k = 0; k < Nodes; k += 2)
            SendSysopKeys(nodes[k], "s");
        std::vector<ToolProcess> tools;
        for (const auto& args : changes[std::size_t(round)])
            tools.push_back(StartTool(BuildPath("skorwall"), args, dir));
        for (int k = 1; k < Nodes; k += 2)
            SendSysopKeys(nodes[k], "s");
        // The round's tools must end before the next round starts theirs. The doors' saves are not
        // waited for here: the next wait for "Enter Choice:" does that.
        for (std::size_t t = 0; t < tools.size(); ++t) {
            const ToolResult r = WaitTool(tools[t]);
            EXPECT_EQ(r.Code, 0) << changes[std::size_t(round)][t][0] << ": " << r.Err;
        }
    }

    // Wall 3 is free again: the next wall made gets it.
    ASSERT_TRUE(WaitForCount(nodes[0], "Enter Choice:", Rounds + 1, Timeout));
    // The menu has come once before each round and once after the last save, hence Rounds + 1
    // above; making the wall brings it once more.
    SendSysopKeys(nodes[0], "c");
    ASSERT_TRUE(WaitForCount(nodes[0], "Choose a name for your wall: ", 1, Timeout));
    SendSysopKeys(nodes[0], "Reborn\r");
    ASSERT_TRUE(WaitForCount(nodes[0], "Enter Choice:", Rounds + 2, Timeout));
    // The wall files are read only after every door has exited, so no save can still be under way.
    for (int k = 0; k < Nodes; ++k) {
        SendSysopKeys(nodes[k], "q");
        EXPECT_EQ(WaitForExit(nodes[k], Timeout), 0) << "node " << k;
    }

    // Each wall: its head, the fixture entries that were not taken off in their order, then every
    // door entry once, each node's rounds in order.
    struct WallCheck {
        // Old is how many fixtures the wall began with, Removed how many went from the front, and
        // FirstNode the first of the Nodes / 2 doors that wrote on it.
        const char* File;
        std::string Head, Name;
        int Old, Removed, FirstNode;
    };
    for (const WallCheck& w : {WallCheck{"/WALL1.SKV", Banner, "main", 10, 5, 0},
                               WallCheck{"/WALL2.SKV", "Two Created By: S\r\n", "two", 6, 3, 4}}) {
        const std::string bytes = ReadFile(dir + w.File);
        ASSERT_EQ(bytes.compare(0, w.Head.size(), w.Head), 0) << w.File;
        // The order of this list gives the indexes their meaning: the remaining fixtures first,
        // then each door's rounds together. On wall 2, node 5 in round 2 is 3 + 1 * 3 + 2 = 8.
        std::vector<std::string> known;
        for (int k = w.Removed + 1; k <= w.Old; ++k)
            known.push_back(OldEntry(w.Name, k));
        const std::size_t fixtures = known.size();
        for (int k = w.FirstNode; k < w.FirstNode + Nodes / 2; ++k)
            for (int r = 0; r < Rounds; ++r)
                known.push_back(DoorEntry(k, r));
        std::vector<int> order;
        ASSERT_TRUE(SplitKnown(bytes, w.Head.size(), known, order)) << w.File;
        // Wall 1 must have 5 + 12 = 17 entries and wall 2 has 3 + 12 = 15. The count alone would
        // miss one entry doubled and another lost; the order checks below look for that.
        ASSERT_EQ(order.size(), known.size()) << w.File; // each once, since each is whole
        for (std::size_t k = 0; k < fixtures; ++k)
            EXPECT_EQ(order[k], int(k)) << w.File;
        std::map<int, int> lastRound;
        for (std::size_t k = fixtures; k < order.size(); ++k) {
            // Undoes the index: 8 on wall 2 gives (8 - 3) / 3 = door 1, counted from FirstNode,
            // and remainder 2, the round.
            const int door = (order[k] - int(fixtures)) / Rounds;
            const int round = (order[k] - int(fixtures)) % Rounds;
            // A door's first entry must be round 0 and each later one the round after its last, so
            // a repeated or skipped round fails. Entries of different doors may mix in any order.
            EXPECT_EQ(lastRound.count(door) ? lastRound[door] + 1 : 0, round) << w.File;
            lastRound[door] = round;
        }
    }
    EXPECT_EQ(ReadFile(dir + "/WALL3.SKV"), "Reborn Created By: Demo Caller\r\n");
    // The new wall 3 is listed after wall 4: the list is in the order of making, not of number,
    // and the old line for 3 is gone.
    EXPECT_EQ(ReadFile(dir + "/CMENU.ANS"), " 2: Two Created By: S\r\n 4: Four Created By: S\r\n"
                                            " 3: Reborn Created By: Demo Caller\r\n");
    RemoveTree(dir);
}

// Here the order is fixed, not a race: the door is held at its save prompt, the tool removes the
// wall and ends, and only then is the save key sent.
TEST(WallToolMultiNode, AWallRemovedWhileACallerWritesOnItStaysRemoved) {
    const std::string dir = MakeTempDir();
    WriteNodeFiles(dir, NodeOptions());
    WriteFile(dir + "/WALL2.SKV", "Two Created By: S\r\n" + OldEntry("two", 1));
    WriteFile(dir + "/WALL3.SKV", "Three Created By: S\r\n");
    WriteFile(dir + "/CMENU.ANS", " 2: Two Created By: S\r\n 3: Three Created By: S\r\n");
    DoorProcess p;
    LaunchOptions o;
    o.Program = BuildPath("skoriv");
    o.WorkDir = dir;
    ASSERT_TRUE(Launch(o, p));
    const auto answer = [&](std::string_view text, std::string_view keys) {
        ASSERT_TRUE(WaitForSysopText(p, text, Timeout)) << "waiting for " << text << "\n"
                                                        << ScreenDump(p.Sysop);
        SendSysopKeys(p, keys);
    };
    ASSERT_NO_FATAL_FAILURE(answer("Would you like Instructions?", "n"));
    ASSERT_NO_FATAL_FAILURE(answer("-=Press any key to contuine=-", " "));
    ASSERT_NO_FATAL_FAILURE(answer("ead the wall", "w"));
    // Waits for the last line of the list, so that all of it has been drawn before wall 2 is
    // chosen.
    ASSERT_NO_FATAL_FAILURE(answer(" 3: Three Created By: S", "2"));
    ASSERT_NO_FATAL_FAILURE(answer("Q=Quit", "r"));
    ASSERT_NO_FATAL_FAILURE(answer("Line 1:", "Too late\r"));
    ASSERT_NO_FATAL_FAILURE(answer("Line 2:", "\r"));
    ASSERT_NO_FATAL_FAILURE(answer("Handle(Y/N)?", "n\r"));
    ASSERT_TRUE(WaitForSysopText(p, "Enter your choice:", Timeout)) << ScreenDump(p.Sysop);

    const ToolResult r = RunTool(BuildPath("skorwall"), {"remove-wall", "2"}, dir);
    ASSERT_EQ(r.Code, 0) << r.Err;
    const std::string list = " 3: Three Created By: S\r\n";
    // Checked before the save as well as at the end, so a wrong list can be put down to the tool
    // or to the door.
    ASSERT_EQ(ReadFile(dir + "/CMENU.ANS"), list);

    SendSysopKeys(p, "s");
    const std::string said = "That Wall Was Taken Down, Your Entry Was Not Saved";
    ASSERT_TRUE(WaitForSysopText(p, "-=Press Any Key To Continue=-", Timeout))
        << ScreenDump(p.Sysop);
    TextScreen view;
    ASSERT_TRUE(AgreesOnAnIndependentTerminal(p, ScreenSide::Sysop, view));
    const int row = RowOf(view, said);
    ASSERT_GT(row, 0) << ScreenDump(view);
    // rfind with position 0 tests only the start of the row: the pause must stand directly under
    // the message.
    EXPECT_EQ(ScreenRowText(view, row + 1).rfind("-=Press Any Key To Continue=-", 0), 0u)
        << ScreenDump(view);
    // The mask keeps the foreground with its bright bit and drops the background.
    EXPECT_EQ(ScreenAttrAt(view, {row, 1}) & 0x0F, 0x0C) << "light red";

    SendSysopKeys(p, " ");
    // Both conditions are needed: the menu must be there and the message gone before "q" is sent,
    // so a half-drawn screen doesn't pass.
    ASSERT_TRUE(WaitFor(
        p, [&] { return RowOf(p.Sysop, "uit to the BBS") > 0 && RowOf(p.Sysop, said) == 0; },
        Timeout))
        << ScreenDump(p.Sysop);
    SendSysopKeys(p, "q");
    EXPECT_EQ(WaitForExit(p, Timeout), 0);
    // A save that simply opened the file for appending would have made it again. Wall 3 is checked
    // too, in case the entry landed on the neighbouring wall.
    EXPECT_FALSE(std::filesystem::exists(dir + "/WALL2.SKV"));
    EXPECT_EQ(ReadFile(dir + "/CMENU.ANS"), list);
    EXPECT_EQ(ReadFile(dir + "/WALL3.SKV"), "Three Created By: S\r\n");
    RemoveTree(dir);
}

} // namespace
