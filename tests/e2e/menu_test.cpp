// The door in a pseudo-terminal, as the sysop sees it: through the start-up screens to the ANSI
// main menu, which is read from the sysop's terminal, and out again with Q. Each screen is read
// by pyte as well, which must agree with our own reading cell by cell.
#include <termios.h>

#include <gtest/gtest.h>

#include "e2e/support/harness.h"
#include "e2e/support/independent_screen.h"

namespace {

uint8_t CharAt(const TextScreen& s, ScreenPosition at) {
    return uint8_t(ScreenRowText(s, at.Row)[at.Column - 1]);
}

// The ANSI main menu in the frame, with the status bar under it.
void ExpectMainMenu(const TextScreen& s) {
    // The frame: outer box in light red, the brick wall in brown.
    EXPECT_EQ(CharAt(s, {3, 7}), 0xC9);
    EXPECT_EQ(CharAt(s, {20, 73}), 0xBC);
    EXPECT_EQ(ScreenAttrAt(s, {4, 73}), 0x0C);
    EXPECT_EQ(ScreenAttrAt(s, {20, 7}), 0x0C);
    EXPECT_EQ(CharAt(s, {4, 9}), 0xDA);
    EXPECT_EQ(ScreenAttrAt(s, {4, 9}), 0x0A);
    EXPECT_EQ(CharAt(s, {5, 11}), 0xDA);
    EXPECT_EQ(ScreenAttrAt(s, {5, 11}), 0x09);
    EXPECT_EQ(CharAt(s, {8, 16}), 0xC1);
    EXPECT_EQ(ScreenAttrAt(s, {8, 16}), 0x06);
    EXPECT_EQ(ScreenRowText(s, 17).substr(12, 4), "\xC0\xC4\xC1\xC4");
    // MAIN and MENU in light cyan.
    EXPECT_EQ(ScreenRowText(s, 8).substr(16, 5), "\xD6\xC4\xD2\xC4\xBF");
    EXPECT_EQ(ScreenAttrAt(s, {8, 17}), 0x0B);
    EXPECT_EQ(ScreenRowText(s, 14).substr(32, 4), "\xD3\xC4\xC4\xD9");
    EXPECT_EQ(ScreenAttrAt(s, {14, 36}), 0x0B);
    // The labels: brackets in light blue, the rest in light cyan.
    struct Label {
        int row;
        const char* text;
    } labels[] = {{8, "(R)ead the wall"},
                  {10, "(W)rite on the wall"},
                  {12, "(C)reate a Wall"},
                  {14, "(Q)uit to the BBS"}};
    for (const Label& l : labels) {
        EXPECT_EQ(ScreenRowText(s, l.row).substr(43, std::string(l.text).size()), l.text);
        EXPECT_EQ(ScreenAttrAt(s, {l.row, 44}), 0x09) << l.row;
        EXPECT_EQ(ScreenAttrAt(s, {l.row, 45}), 0x0B) << l.row;
        EXPECT_EQ(ScreenAttrAt(s, {l.row, 46}), 0x09) << l.row;
        EXPECT_EQ(ScreenAttrAt(s, {l.row, 47}), 0x0B) << l.row;
    }
    EXPECT_EQ(ScreenRowText(s, 22).substr(0, 18), "Enter your choice:");
    EXPECT_EQ(ScreenAttrAt(s, {22, 1}), 0x0E);
    // The sysop's status bar under it.
    EXPECT_NE(ScreenRowText(s, 24).find("Demo Caller of Springfield, Il at"), std::string::npos)
        << ScreenDump(s);
    EXPECT_EQ(ScreenAttrAt(s, {24, 1}), 0x70);
}

TEST(Menu, AnsiMainMenuOnTheSysopsTerminalThenQuit) {
    const std::string dir = MakeTempDir();
    WriteNodeFiles(dir, NodeOptions{}); // a local ANSI caller
    LaunchOptions o;
    o.Program = BuildPath("skoriv");
    o.WorkDir = dir;
    o.Env = {"RA=" + dir};
    DoorProcess p;
    ASSERT_TRUE(Launch(o, p));

    ASSERT_TRUE(WaitForSysopText(p, "Would you like Instructions? (Y/N)", 10000))
        << ScreenDump(p.Sysop);
    // Shown on both readings of the sysop's screen, which agree.
    auto expectShown = [&](std::string_view text) {
        TextScreen view;
        EXPECT_TRUE(AgreesOnAnIndependentTerminal(p, ScreenSide::Sysop, view));
        EXPECT_TRUE(ScreenContains(p.Sysop, text)) << ScreenDump(p.Sysop);
        EXPECT_TRUE(ScreenContains(view, text)) << ScreenDump(view);
    };
    expectShown("VORN Software"); // the title
    SendSysopKeys(p, "n");
    ASSERT_TRUE(WaitForSysopText(p, "-=Press any key to contuine=-", 10000)) << ScreenDump(p.Sysop);
    expectShown("v. 1.10"); // the logo
    SendSysopKeys(p, " ");
    ASSERT_TRUE(WaitForSysopText(p, "Enter your choice:", 10000)) << ScreenDump(p.Sysop);

    TextScreen view;
    EXPECT_TRUE(AgreesOnAnIndependentTerminal(p, ScreenSide::Sysop, view));
    ExpectMainMenu(p.Sysop);
    ExpectMainMenu(view);

    SendSysopKeys(p, "q");
    EXPECT_EQ(WaitForExit(p, 10000), 0) << ScreenDump(p.Sysop);
    termios t{};
    ASSERT_TRUE(SysopTerminalSettings(p, t));
    EXPECT_TRUE(t.c_lflag & ICANON) << "the terminal is back in line mode";
    EXPECT_TRUE(t.c_lflag & ECHO);
}

} // namespace
