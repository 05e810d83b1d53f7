// The door password end to end: skorcfg writes the configuration, build/skoriv asks for the
// password before its title screen and lets in only the right one.
#include <gtest/gtest.h>

#include <string>

#include "e2e/support/harness.h"

namespace {

LaunchOptions At(const std::string& program, const std::string& dir) {
    LaunchOptions o;
    o.Program = program;
    o.WorkDir = dir;
    return o;
}

constexpr int Timeout = 15000;

bool AttrBecomes(DoorProcess& p, int column, int row, uint8_t attr) {
    return WaitFor(
        p,
        [&] {
            return ScreenAttrAt(p.Sysop, {row, column}) == attr;
        },
        Timeout);
}

// Runs the setup program in dir with the given password; the sysop types it in small letters.
void Configure(const std::string& dir, const std::string& password) {
    DoorProcess p;
    ASSERT_TRUE(Launch(At(BuildPath("skorcfg"), dir), p));
    ASSERT_TRUE(AttrBecomes(p, 15, 9, 0x0B)) << ScreenDump(p.Sysop);
    SendSysopKeys(p, "Jo Sysop\r");
    ASSERT_TRUE(AttrBecomes(p, 15, 11, 0x0B)) << ScreenDump(p.Sysop);
    SendSysopKeys(p, "The Wall BBS\r");
    ASSERT_TRUE(AttrBecomes(p, 15, 13, 0x0B)) << ScreenDump(p.Sysop);
    SendSysopKeys(p, "y");
    ASSERT_TRUE(AttrBecomes(p, 15, 15, 0x0B)) << ScreenDump(p.Sysop);
    SendSysopKeys(p, password + "\r");
    ASSERT_EQ(WaitForExit(p, Timeout), 0) << ScreenDump(p.Sysop);
}

} // namespace

TEST(DoorPassword, OnlyTheRightPasswordGetsIn) {
    struct Case {
        const char* Typed;
        bool GetsIn;
    };
    // The caller's entry is taken in capitals, so the small letters typed match.
    const Case cases[] = {
        {"open sesame", true}, {"OPEN SESAME", true}, {"open sesam", false}, {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Typed);
        std::string dir = MakeTempDir();
        Configure(dir, "open sesame");
        ASSERT_EQ(ReadFile(dir + "/SKORIV.CFG"),
                  "Jo Sysop\r\nThe Wall BBS\r\nY\r\nOPEN SESAME\r\n");
        NodeOptions node;
        node.WriteConfig = false;
        WriteNodeFiles(dir, node);

        DoorProcess p;
        ASSERT_TRUE(Launch(At(BuildPath("skoriv"), dir), p));
        ASSERT_TRUE(WaitForSysopText(p, "Password: ", Timeout)) << ScreenDump(p.Sysop);
        EXPECT_FALSE(ScreenContains(p.Sysop, "VORN Software"));
        SendSysopKeys(p, std::string(c.Typed) + "\r");
        if (c.GetsIn) {
            EXPECT_TRUE(WaitForSysopText(p, "VORN Software", Timeout)) << ScreenDump(p.Sysop);
        } else {
            EXPECT_EQ(WaitForExit(p, Timeout), 0) << ScreenDump(p.Sysop);
            EXPECT_FALSE(ScreenContains(p.Sysop, "VORN Software")) << ScreenDump(p.Sysop);
        }
        RemoveTree(dir);
    }
}
