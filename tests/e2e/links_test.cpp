// Links planted in the node and door directories, on the built program: at every temporary and
// backup of EXITINFO.BBS, at the wall list's and the claim's temporaries, at each log. The file a
// link leads to is never written nor given another mode, EXITINFO.BBS never becomes a link, and
// the refusal is logged: in SKORI01.LOG for the node's files, on standard error for the logs.
//
// The program is started through a link in the node directory, so that directory is also the
// program's own and its logs land there.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "e2e/support/harness.h"

namespace fs = std::filesystem;

namespace {

constexpr int Timeout = 15000;

// A board's record of the given layout: zeros, the caller's name at offset 241.
std::string BoardRecord(std::size_t size) {
    std::string record(size, '\0');
    record.replace(241, 12,
                   "\x0b"
                   "Demo Caller");
    return record;
}

enum class When {
    AtStart,      // planted before the door starts; the door ends by itself
    DuringCall,   // planted once the call runs, which then ends by SIGTERM
    LeftInPlace,  // planted before the start; the call ends by SIGTERM
    CreatingWall, // planted before the start; the caller creates a wall, then SIGTERM
};

// How a link is told.
enum class Told {
    InTheLog,        // "Link Refused: " + its name in SKORI01.LOG
    OnStandardError, // Text, with its path, once on standard error
    WallNotCreated,  // the caller is told the wall could not be written; SKORI01.LOG says why
    ClearedAway,     // a claim that names nothing: removed (never followed), the wall made
};

struct Case {
    const char* Link;       // the name the link takes
    std::size_t RecordSize; // the board's EXITINFO.BBS
    When Planted;
    bool Remote;             // a remote call, ended by dropping the line instead of SIGTERM
    const char* Environment; // added to the door's, or ""
    const char* Stale;       // a backup of this name left beside the record, or nullptr
    int Code;
    Told How;
    const char* Text; // OnStandardError: the line, %s the link's path
};

// Plants the case's link, runs the call, and checks what became of the link and its target.
void RunWithALink(const Case& c) {
    const std::string dir = MakeTempDir(), outsideDir = MakeTempDir();
    const std::string outside = outsideDir + "/precious", link = dir + "/" + c.Link;
    const std::string outsideText = "the sysop's own file\r\n";
    WriteFile(outside, outsideText);
    ASSERT_EQ(::chmod(outside.c_str(), 0600), 0);
    NodeOptions node;
    node.Port = c.Remote ? "COM1" : "COM0";
    WriteNodeFiles(dir, node);
    const std::string record = BoardRecord(c.RecordSize);
    WriteFile(dir + "/EXITINFO.BBS", record);
    if (c.Stale) WriteFile(dir + "/" + c.Stale, BoardRecord(702));
    if (c.Planted != When::DuringCall) fs::create_symlink(outside, link);
    fs::create_symlink(BuildPath("skoriv"), dir + "/skoriv");

    LaunchOptions o;
    o.Program = dir + "/skoriv";
    o.WorkDir = dir;
    if (*c.Environment) o.Env.push_back(c.Environment);
    if (c.Remote) {
        o.Env.push_back("FOSSIL=COM1=fd:3");
        o.LineSocket = true;
    }
    DoorProcess p;
    ASSERT_TRUE(Launch(o, p));
    if (c.Planted != When::AtStart) {
        const bool asked = c.Remote ? WaitForCallerText(p, "Would you like Instructions?", Timeout)
                                    : WaitForSysopText(p, "Would you like Instructions?", Timeout);
        ASSERT_TRUE(asked) << ScreenDump(p.Sysop);
        if (c.Planted == When::DuringCall) {
            fs::remove(link);
            fs::create_symlink(outside, link);
        }
        if (c.Planted == When::CreatingWall) {
            SendSysopKeys(p, "n");
            ASSERT_TRUE(WaitForSysopText(p, "-=Press any key to contuine=-", Timeout));
            SendSysopKeys(p, " ");
            ASSERT_TRUE(WaitForSysopText(p, "ead the wall", Timeout)) << ScreenDump(p.Sysop);
            SendSysopKeys(p, "c");
            ASSERT_TRUE(WaitForSysopText(p, "Choose a name for your wall:", Timeout));
            SendSysopKeys(p, "Corner\r");
            const auto listed = [&] {
                return ReadFile(dir + "/CMENU.ANS").find("Corner") != std::string::npos;
            };
            const bool shown =
                c.How == Told::ClearedAway
                    ? WaitFor(p, listed, Timeout)
                    : WaitForSysopText(p, "The Wall Could Not Be Written To", Timeout);
            ASSERT_TRUE(shown) << ScreenDump(p.Sysop);
        }
        if (c.Remote)
            CloseLine(p);
        else
            ::kill(p.Pid, SIGTERM);
    }
    EXPECT_EQ(WaitForExit(p, Timeout), c.Code) << ScreenDump(p.Sysop);

    EXPECT_EQ(ReadFile(outside), outsideText);
    struct stat st {};
    ASSERT_EQ(::stat(outside.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "the mode of the file a link leads to";
    // The wall list's temporary and the claim are the wall code's to remove; the rest stay.
    const bool kept = c.Planted != When::CreatingWall;
    EXPECT_EQ(fs::is_symlink(link), kept);
    if (kept) {
        std::error_code ec;
        EXPECT_EQ(fs::read_symlink(link, ec), outside);
    }
    EXPECT_FALSE(fs::is_symlink(dir + "/EXITINFO.BBS"));
    const std::string now = ReadFile(dir + "/EXITINFO.BBS");
    if (c.Planted == When::DuringCall) {
        EXPECT_EQ(now.size(), 2363u) << "the working record, whole";
    } else {
        EXPECT_EQ(now, record) << "the board's record";
    }
    if (c.Stale) {
        EXPECT_FALSE(fs::exists(dir + "/" + c.Stale)) << "the stale backup cleaned";
    }

    const std::string log = ReadFile(dir + "/SKORI01.LOG");
    if (c.How == Told::InTheLog) {
        EXPECT_NE(log.find(std::string("Link Refused: ") + c.Link), std::string::npos) << log;
    } else if (c.How == Told::OnStandardError) {
        char line[512];
        std::snprintf(line, sizeof line, c.Text, link.c_str());
        EXPECT_EQ(Occurrences(p.SysopBytes, std::string("skoriv: ") + line), 1) << p.SysopBytes;
    } else if (c.How == Told::WallNotCreated) {
        EXPECT_NE(log.find("Wall Not Created Wall2.SKV: DOS ERROR : File access denied"),
                  std::string::npos)
            << log;
    } else {
        EXPECT_NE(ReadFile(dir + "/WALL2.SKV"), "");
    }
    RemoveTree(dir);
    RemoveTree(outsideDir);
}

TEST(Links, NothingIsWrittenThroughALinkInTheNodeOrDoorDirectory) {
    constexpr Told Log = Told::InTheLog, StdErr = Told::OnStandardError;
    const char* const ErrorFile = "the error file %s is a link: not written through it";
    // clang-format off
    const Case cases[] = {
        {"EXITINFO.$$$", 1493, When::AtStart,      false, "", nullptr, 5,   Log, ""},
        {"EXITINFO.$10", 1493, When::AtStart,      false, "", nullptr, 5,   Log, ""},
        {"EXITINFO.$75", 644,  When::AtStart,      false, "", nullptr, 5,   Log, ""},
        {"EXITINFO.$76", 702,  When::AtStart,      false, "", nullptr, 5,   Log, ""},
        {"EXITINFO.110", 1493, When::AtStart,      false, "", nullptr, 5,   Log, ""},
        {"EXITINFO.275", 644,  When::AtStart,      false, "", nullptr, 5,   Log, ""},
        {"EXITINFO.276", 702,  When::AtStart,      false, "", nullptr, 5,   Log, ""},
        {"EXITINFO.276", 2363, When::LeftInPlace,  false, "", nullptr, 255, Log, ""},
        {"EXITINFO.$$$", 644,  When::DuringCall,   false, "", nullptr, 5,   Log, ""},
        {"EXITINFO.275", 644,  When::DuringCall,   false, "", nullptr, 5,   Log, ""},
        {"SKORI01.ERR",  2363, When::LeftInPlace,  true,  "", nullptr, 1,   StdErr, ErrorFile},
        {"SKORI01.LOG",  2363, When::LeftInPlace,  false, "", "EXITINFO.276", 255, StdErr, ErrorFile},
        {"DEBUG01.KZD",  1493, When::LeftInPlace,  true,  "KZ_DEBUG=ON", nullptr, 1, StdErr,
         "the debug log %s is a link: not written through it"},
        {"CMENU.NEW",    2363, When::CreatingWall, false, "", nullptr, 255, Told::WallNotCreated, ""},
        {"WALLS.CLM",    2363, When::CreatingWall, false, "", nullptr, 255, Told::ClearedAway, ""},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Link) + " " + std::to_string(c.RecordSize) + " bytes");
        RunWithALink(c);
    }
}

} // namespace
