// skorwall end to end on fixture door directories: each subcommand, its mistakes, bad wall files,
// the site in headless chromium (screenshots at a desktop's and a phone's width: cell colours,
// underscores, underlined links; the pages' text and links from --dump-dom)
// and the PNG drawn by libansilove (its size and cell colours); a wall that cannot be read, the
// picture beside links planted by another user, and changes killed at each system call (strace).
#include <gtest/gtest.h>
#include <png.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>
#include <tuple>

#include "e2e/support/harness.h"
#include "e2e/support/independent_screen.h"
#include "e2e/support/tool_run.h"

namespace fs = std::filesystem;

namespace {

// Whether this skorwall draws pictures: a build without libansilove has none, and its png says so.
constexpr bool Pictures = SKORIV_PICTURES;
constexpr const char* NoPicturesReason = "this build has no pictures (made without libansilove)";

// Banner and ArtWall are built from this string at start-up, and the globals of one file are
// initialised from top to bottom, so it has to stay above them.
const std::string Esc = "\x1b";
// Head of the main wall. The tool must not count it as an entry: the fixture's wall 1 holds
// Banner, E1 and E2, and its entry count is expected to be 2.
const std::string Banner = Esc + "[33m_-_-_-_-_-_-_-_-_\r\n" + Esc + "[37mThe Sko-Ri-V Wall\r\n" +
                           Esc + "[31m-_-_-_-_-_-_-_-_-\r\n";

// Builds the bytes of one stored entry: a white From line, the text lines and a closing rule of 52
// dashes. The paint sequence is repeated before each text line and before the rule, so
// Entry("Ann", '1', {"red line"}) sets colour 31 twice. Tests compare whole files with these
// bytes, so a change here changes what they expect.
std::string Entry(const std::string& from, char digit, const std::vector<std::string>& lines) {
    const std::string paint = Esc + "[3" + digit + "m";
    std::string e = Esc + "[37mFrom: " + from + "\r\n";
    for (const std::string& l : lines)
        e += paint + l + "\r\n";
    return e + paint + std::string(52, '-') + "\r\n";
}

std::string Times(const std::string& text, int count) {
    std::string out;
    for (int k = 0; k < count; ++k)
        out += text;
    return out;
}

// Runs skorwall to its end with dir as its working directory. Most tests pass no --door-dir, so
// the tool finds the wall files through that directory. Output goes to files, not a terminal,
// which is why it comes back plain.
ToolResult Wall(const std::vector<std::string>& args, const std::string& dir) {
    return RunTool(BuildPath("skorwall"), args, dir);
}

// A door directory: the main wall with a banner and two entries, wall 2 made by CreateWall with
// one entry, wall 10, and a list that also names wall 3, whose file was deleted.
struct Fixture {
    // Members are initialised in the order they are declared, so the directory and the entry texts
    // exist before the constructor writes them out. Each fixture gets its own directory, and a
    // test may change its files freely.
    std::string Dir = MakeTempDir();
    // The three entries differ in writer, colour and number of lines, so a test can tell from the
    // bytes that are left which one was removed.
    std::string E1 = Entry("Ann", '1', {"red line"});
    std::string E2 = Entry("Bob", '2', {"green one", "green two"});
    std::string E3 = Entry("Cy", '4', {"blue"});
    // Wall 3 stands here without a file, while wall 1 has a file but no line here. Wall 10 is
    // stored in WALL0.SKV.
    std::string List = " 2: Spray Zone Created By: Demo Caller\r\n 3: Gone Created By: X\r\n"
                       " 10: Ten Created By: T\r\n";
    Fixture() {
        WriteFile(Dir + "/WALL1.SKV", Banner + E1 + E2);
        WriteFile(Dir + "/WALL2.SKV", "Spray Zone Created By: Demo Caller\r\n" + E3);
        WriteFile(Dir + "/WALL0.SKV", "Ten Created By: T\r\n");
        WriteFile(Dir + "/CMENU.ANS", List);
        WriteFile(Dir + "/WALLS.LCK", ""); // the door's lock file, there since its first save
        for (const char* f : {"/WALL1.SKV", "/WALL2.SKV", "/WALL0.SKV"}) {
            // The time is set after the writing, since a write would move it to the present. The
            // list test looks for exactly this minute.
            utimbuf t{1767323040, 1767323040}; // 2026-01-02 03:04 UTC
            utime((Dir + f).c_str(), &t);
        }
    }
    // Takes a snapshot of the directory, file name to full contents. Comparing two of them shows a
    // changed byte as well as an added or a missing file.
    std::map<std::string, std::string> Files() const {
        std::map<std::string, std::string> m;
        for (const auto& e : fs::directory_iterator(Dir))
            m[e.path().filename()] = ReadFile(e.path());
        return m;
    }
};

TEST(WallTool, InstalledBesideTheDoor) {
    const std::string prefix = MakeTempDir();
    // The empty DESTDIR overrides one from the environment, which would otherwise be put in front
    // of the prefix and send the files elsewhere.
    const std::string install = "DESTDIR= cmake --install '" + std::string(SKORIV_BUILD_DIR) +
                                "' --prefix '" + prefix + "' >/dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0);
    EXPECT_TRUE(fs::exists(prefix + "/bin/skoriv"));
    // Started from the root directory, which is no door directory, so the help has to work without
    // any walls.
    const ToolResult r = RunTool(prefix + "/bin/skorwall", {"--help"}, "/");
    EXPECT_EQ(r.Code, 0);
    EXPECT_NE(r.Out.find("remove-entry N K"), std::string::npos) << r.Out;
}

TEST(WallTool, ListNamesEveryWallThatHasAFile) {
    Fixture f;
    const ToolResult r = Wall({"list"}, f.Dir);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    std::vector<std::string> lines;
    // Cuts the output at each newline. Text after the last newline is not collected, so an
    // unfinished last line would make the count below come out short.
    for (std::size_t at = 0, nl; (nl = r.Out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(r.Out.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 4u) << r.Out; // a heading, walls 1, 2 and 10; not the deleted 3
    // Looks for each word anywhere in the line, whatever the order, so column widths may change.
    // The blanks around short numbers keep " 2 " from matching inside a longer number such as the
    // file size.
    const auto has = [](const std::string& line, std::vector<std::string> words) {
        for (const std::string& w : words)
            if (line.find(w) == std::string::npos) return false;
        return true;
    };
    // The second number is the entry count, and the sum is the file's size in bytes: the banner
    // and both entries, colour sequences included.
    EXPECT_TRUE(has(lines[1], {" 1 ", "The Main Wall", "The Sko-Ri-V Wall", " 2 ",
                               std::to_string(Banner.size() + f.E1.size() + f.E2.size()),
                               "2026-01-02 03:04"}))
        << lines[1];
    EXPECT_TRUE(has(lines[2], {" 2 ", "Spray Zone", "Demo Caller", " 1 "})) << lines[2];
    EXPECT_TRUE(has(lines[3], {"10 ", "Ten", " T ", " 0 "})) << lines[3];
}

TEST(WallTool, ShowIsPlainWhenPipedAndColouredOnATerminal) {
    Fixture f;
    const ToolResult r = Wall({"show", "1"}, f.Dir);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out, "Wall 1: The Main Wall (created by The Sko-Ri-V Wall)\n"
                     "_-_-_-_-_-_-_-_-_\nThe Sko-Ri-V Wall\n-_-_-_-_-_-_-_-_-\n"
                     "Entry 1 of 2, written by Ann\nFrom: Ann\nred line\n" +
                         std::string(52, '-') +
                         "\nEntry 2 of 2, written by Bob\nFrom: Bob\ngreen one\ngreen two\n" +
                         std::string(52, '-') + "\n");

    // On a terminal: the same text in the wall's colours, judged by our driver and by pyte.
    int master = -1;
    winsize size{50, 80, 0, 0};
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(f.Dir.c_str()) != 0) _exit(126);
        const std::string program = BuildPath("skorwall");
        execl(program.c_str(), program.c_str(), "show", "1", nullptr);
        _exit(127);
    }
    std::string bytes;
    char block[4096];
    for (ssize_t n; (n = read(master, block, sizeof block)) > 0;)
        bytes.append(block, std::size_t(n));
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);

    TextScreen screen;
    ScreenReset(screen);
    screen.DecodeUtf8 = true;
    ScreenWrite(screen, bytes);
    // Row 6 "From: Ann" is bright white (the door's light blue start keeps the bright bit), row 7
    // "red line" bright red.
    EXPECT_EQ(ScreenRowText(screen, 7).substr(0, 8), "red line") << ScreenDump(screen);
    EXPECT_EQ(ScreenAttrAt(screen, {6, 1}), 0x0F);
    EXPECT_EQ(ScreenAttrAt(screen, {7, 1}), 0x0C);

    PyteView view;
    std::string error;
    ASSERT_TRUE(ReadWithPyte(bytes, StreamEncoding::Utf8, view, error, 50)) << error;
    for (const auto& [row, text, fg] :
         {std::tuple{6, "From: Ann", "white"}, std::tuple{7, "red line", "red"}}) {
        const std::string shown = view.Text[std::size_t(row - 1)];
        EXPECT_EQ(shown.substr(0, shown.find_last_not_of(' ') + 1), text) << view.Dump();
        const PyteColours colours = view.ColoursAt(1, row);
        EXPECT_EQ(colours.Fg, fg) << "row " << row;
        EXPECT_TRUE(colours.Bold) << "row " << row;
    }
}

TEST(WallTool, ChangesAreQuietAndTouchNothingElse) {
    Fixture f;
    ToolResult r = Wall({"remove-entry", "1", "1"}, f.Dir);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out + r.Err, "");
    EXPECT_EQ(ReadFile(f.Dir + "/WALL1.SKV"), Banner + f.E2);

    r = Wall({"--door-dir=" + f.Dir, "rename-wall", "2", "New <Name>"}, "/");
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out + r.Err, "");
    EXPECT_EQ(ReadFile(f.Dir + "/CMENU.ANS"),
              " 2: New <Name> Created By: Demo Caller\r\n"
              " 3: Gone Created By: X\r\n 10: Ten Created By: T\r\n");
    EXPECT_EQ(ReadFile(f.Dir + "/WALL2.SKV"), "New <Name> Created By: Demo Caller\r\n" + f.E3);
    // Typed in UTF-8, stored in the door's code page; what it lacks becomes '?'.
    r = Wall({"rename-wall", "10", "Caf\xc3\xa9 \xe2\x96\x88 \xe2\x82\xac"}, f.Dir);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(ReadFile(f.Dir + "/WALL0.SKV"), "Caf\x82 \xdb ? Created By: T\r\n");

    r = Wall({"remove-wall", "2"}, f.Dir);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out + r.Err, "");
    EXPECT_FALSE(fs::exists(f.Dir + "/WALL2.SKV"));
    EXPECT_EQ(ReadFile(f.Dir + "/CMENU.ANS"),
              " 3: Gone Created By: X\r\n 10: Caf\x82 \xdb ? Created By: T\r\n");

    // A list line whose wall file was deleted by hand goes too.
    r = Wall({"remove-wall", "3"}, f.Dir);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(ReadFile(f.Dir + "/CMENU.ANS"), " 10: Caf\x82 \xdb ? Created By: T\r\n");

    // A name of 40 characters is stored whole, however many bytes they take in UTF-8.
    r = Wall({"rename-wall", "10", Times("\xc3\xa9", 40)}, f.Dir);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(ReadFile(f.Dir + "/CMENU.ANS"),
              " 10: " + std::string(40, '\x82') + " Created By: T\r\n");

    // Nothing is left behind but the door's own lock file.
    std::set<std::string> names;
    for (const auto& [name, bytes] : f.Files())
        names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"CMENU.ANS", "WALL0.SKV", "WALL1.SKV", "WALLS.LCK"}));
}

TEST(WallTool, MistakesSayOneLineChangeNothingAndExitWithTheirCode) {
    Fixture f;
    const auto before = f.Files();
    struct Case {
        std::vector<std::string> Args;
        int Code;
        const char* Says;
    };
    const Case cases[] = {
        {{}, 2, "no subcommand"},
        {{"paint"}, 2, "unknown subcommand paint"},
        {{"--colour", "list"}, 2, "unknown option --colour"},
        {{"show"}, 2, "show takes 1 argument"},
        {{"remove-entry", "1"}, 2, "remove-entry takes 2 arguments"},
        {{"show", "11"}, 1, "no wall 11 (walls are 1 to 10)"},
        {{"show", "0"}, 1, "no wall 0"},
        {{"show", "-1"}, 1, "no wall -1"},
        {{"remove-wall", "2x"}, 1, "no wall 2x"},
        {{"show", "3"}, 1, "wall 3 does not exist"},
        {{"remove-wall", "4"}, 1, "wall 4 does not exist"},
        {{"remove-entry", "1", "3"}, 1, "wall 1 has no entry 3 (it has 2)"},
        {{"remove-entry", "1", "0"}, 1, "no entry 0"},
        {{"remove-entry", "10", "1"}, 1, "wall 10 has no entry 1 (it has 0)"},
        {{"rename-wall", "1", "Mine"}, 1, "wall 1 is the door's own"},
        {{"png", "5", "x.png"}, 1, "wall 5 does not exist"},
        {{"--door-dir=/no/such/dir", "list"}, 3, "no door directory /no/such/dir"},
        {{"rename-wall", "2", "two\r\n 3: forged Created By: me"}, 2, "without control characters"},
        {{"rename-wall", "2", "bad \xff utf-8"}, 2, "without control characters"},
        {{"rename-wall", "2", std::string(41, 'x')}, 2, "at most 40 characters; this one has 41"},
        {{"rename-wall", "2", Times("\xc3\xa9", 41)}, 2, "at most 40 characters; this one has 41"},
        {{"rename-wall", "2", ""}, 2, "a wall name is not empty"},
        {{"html", "/no/such/dir"}, 3, "no directory /no/such/dir"}, // one level is made, not two
    };
    for (const Case& c : cases) {
        if (!Pictures && !c.Args.empty() && c.Args[0] == "png") continue; // below
        const ToolResult r = Wall(c.Args, f.Dir);
        std::string shown;
        for (const std::string& a : c.Args)
            shown += a + " ";
        EXPECT_EQ(r.Code, c.Code) << shown << r.Err;
        EXPECT_EQ(r.Out, "") << shown;
        EXPECT_EQ(r.Err.rfind("skorwall: ", 0), 0u) << shown << r.Err;
        EXPECT_NE(r.Err.find(c.Says), std::string::npos) << shown << r.Err;
        // One line, and for a usage mistake the usage line after it.
        const std::size_t lines = std::size_t(std::count(r.Err.begin(), r.Err.end(), '\n'));
        EXPECT_EQ(lines, c.Code == 2 ? 3u : 1u) << shown << r.Err;
        EXPECT_TRUE(f.Files() == before) << shown;
    }
    const ToolResult help = Wall({"--help"}, f.Dir);
    EXPECT_EQ(help.Code, 0);
    EXPECT_EQ(help.Out.rfind("usage: skorwall", 0), 0u) << help.Out;
}

// ---------------------------------------------------------------------------------------------
// Owners: skorwall run as root, or as another user, on the door directory of the board's user

constexpr uid_t BoardUser = 12345;
constexpr gid_t BoardGroup = 12346;
constexpr uid_t OtherUser = 23456;

struct Owner {
    uid_t User = 0;
    gid_t Group = 0;
    unsigned Mode = 0;
    bool operator==(const Owner&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Owner& o) {
    return out << o.User << ":" << o.Group << " " << std::oct << o.Mode << std::dec;
}

Owner OwnerOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return {st.st_uid, st.st_gid, st.st_mode & 07777};
}

std::map<std::string, Owner> Owners(const std::string& dir) {
    std::map<std::string, Owner> m;
    for (const auto& e : fs::directory_iterator(dir))
        m[e.path().filename()] = OwnerOf(e.path());
    return m;
}

// The fixture's directory and files handed to user:group, each file with its own mode.
void HandOver(const Fixture& f, uid_t user, gid_t group, unsigned dirMode) {
    const std::map<std::string, unsigned> modes{
        {"WALL1.SKV", 0640}, {"WALL2.SKV", 0664}, {"WALL0.SKV", 0600}, {"CMENU.ANS", 0604}};
    ASSERT_EQ(chown(f.Dir.c_str(), user, group), 0);
    ASSERT_EQ(chmod(f.Dir.c_str(), dirMode), 0);
    for (const auto& [name, mode] : modes) {
        ASSERT_EQ(chown((f.Dir + "/" + name).c_str(), user, group), 0) << name;
        ASSERT_EQ(chmod((f.Dir + "/" + name).c_str(), mode), 0) << name;
    }
}

// skorwall as another user, through util-linux's setpriv.
ToolResult WallAs(uid_t user, const std::vector<std::string>& args, const std::string& dir) {
    std::vector<std::string> all{"--reuid=" + std::to_string(user),
                                 "--regid=" + std::to_string(user), "--clear-groups",
                                 BuildPath("skorwall")};
    all.insert(all.end(), args.begin(), args.end());
    return RunTool("/usr/bin/setpriv", all, dir);
}

TEST(WallTool, RunAsRootTheWallsStayTheBoardUsers) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root: skorwall as root on another user's directory";
    Fixture f;
    fs::remove(f.Dir + "/WALLS.LCK"); // the first change makes it
    ASSERT_NO_FATAL_FAILURE(HandOver(f, BoardUser, BoardGroup, 0750));
    const auto before = Owners(f.Dir);

    for (const std::vector<std::string>& args : {std::vector<std::string>{"remove-entry", "1", "1"},
                                                 {"rename-wall", "2", "Renamed"},
                                                 {"remove-wall", "10"}}) {
        const ToolResult r = Wall(args, f.Dir);
        EXPECT_EQ(r.Code, 0) << args[0] << ": " << r.Err;
    }
    // Every file was replaced, and each kept its owner, group and mode.
    EXPECT_EQ(ReadFile(f.Dir + "/WALL1.SKV"), Banner + f.E2);
    EXPECT_EQ(ReadFile(f.Dir + "/WALL2.SKV"), "Renamed Created By: Demo Caller\r\n" + f.E3);
    EXPECT_EQ(ReadFile(f.Dir + "/CMENU.ANS"),
              " 2: Renamed Created By: Demo Caller\r\n 3: Gone Created By: X\r\n");
    auto after = Owners(f.Dir);
    for (const char* name : {"WALL1.SKV", "WALL2.SKV", "CMENU.ANS"})
        EXPECT_EQ(after[name], before.at(name)) << name;
    // The lock file skorwall made is the board user's, so the door can open it.
    EXPECT_EQ(after["WALLS.LCK"].User, BoardUser);
    EXPECT_EQ(after["WALLS.LCK"].Group, BoardGroup);
    EXPECT_FALSE(after.count("WALL0.SKV"));
    EXPECT_EQ(OwnerOf(f.Dir), (Owner{BoardUser, BoardGroup, 0750}));
}

TEST(WallTool, AnotherUserIsRefusedBeforeAnythingIsWritten) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give the door directory to another user";
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs util-linux's setpriv";
    struct Case {
        std::vector<std::string> Args;
        const char* File; // the first file that could not be handed back
        bool Lock;        // the lock file is there
    };
    const Case cases[] = {
        {{"remove-entry", "1", "1"}, "WALL1.SKV", true},
        {{"rename-wall", "2", "Mine"}, "WALL2.SKV", true},
        {{"rename-wall", "10", "Mine"}, "WALL0.SKV", true},
        {{"remove-wall", "2"}, "CMENU.ANS", true},
        {{"remove-entry", "1", "1"}, "WALLS.LCK", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args[0] + " " + c.Args[1] + " " + c.File);
        Fixture f;
        if (!c.Lock) fs::remove(f.Dir + "/WALLS.LCK");
        // Open to anyone, so nothing but the owners would stop the change.
        ASSERT_NO_FATAL_FAILURE(HandOver(f, BoardUser, BoardGroup, 0777));
        for (const auto& e : fs::directory_iterator(f.Dir))
            chmod(e.path().c_str(), 0666);
        const auto files = f.Files();
        const auto owners = Owners(f.Dir);
        const ToolResult r = WallAs(OtherUser, c.Args, f.Dir);
        EXPECT_EQ(r.Code, 4) << r.Err;
        EXPECT_EQ(r.Err, "skorwall: cannot give " + std::string(c.File) +
                             " the owner it must have (run skorwall as the door directory's "
                             "owner or as root)\n");
        EXPECT_TRUE(f.Files() == files);
        EXPECT_TRUE(Owners(f.Dir) == owners);
    }

    // The user whose directory it is changes it, and owners and modes stay as they were.
    Fixture f;
    ASSERT_NO_FATAL_FAILURE(HandOver(f, OtherUser, OtherUser, 0755));
    ASSERT_EQ(chown((f.Dir + "/WALLS.LCK").c_str(), OtherUser, OtherUser), 0);
    const auto owners = Owners(f.Dir);
    const ToolResult r = WallAs(OtherUser, {"rename-wall", "2", "Mine"}, f.Dir);
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(ReadFile(f.Dir + "/WALL2.SKV"), "Mine Created By: Demo Caller\r\n" + f.E3);
    EXPECT_TRUE(Owners(f.Dir) == owners);
}

// ---------------------------------------------------------------------------------------------
// Pictures

struct Image {
    unsigned Width = 0, Height = 0;
    // Three bytes a pixel, rows from top to bottom with no padding between them; At depends on
    // this layout.
    std::vector<uint8_t> Rgb;
    // Gives the pixel as 0xRRGGBB. In a picture 640 wide, pixel (4, 8) starts at byte (8 * 640 +
    // 4) * 3 = 15372. There is no range check, so x and y must lie inside the picture.
    uint32_t At(unsigned x, unsigned y) const {
        const std::size_t i = (std::size_t(y) * Width + x) * 3;
        return uint32_t(Rgb[i]) << 16 | uint32_t(Rgb[i + 1]) << 8 | Rgb[i + 2];
    }
};

// Uses libpng's simplified reading in its two steps. The first reads the header and fills in width
// and height, the second decodes the pixels. False when either fails; the image may then be partly
// filled.
bool ReadPng(const std::string& path, Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    // Has to be set before PNG_IMAGE_SIZE, which works out the buffer size from the format. Asking
    // for RGB makes libpng convert whatever the file holds, so At can count on three bytes.
    png.format = PNG_FORMAT_RGB;
    image.Width = png.width;
    image.Height = png.height;
    image.Rgb.resize(PNG_IMAGE_SIZE(png));
    return png_image_finish_read(&png, nullptr, image.Rgb.data(), 0, nullptr) != 0;
}

// A wall of known cells: row 1 blue from column 1 to 79, row 2 ten red then ten green cells, row 3
// two magenta cells placed at column 40 by a cursor position, row 4 bright yellow text with a full
// block, row 5 blinking cyan cells.
// (A row filled to column 80 is left out: the door's driver, like ANSI.SYS, wraps only with the
// next character, libansilove at once, so it would draw an extra blank row.)
const std::string ArtWall = Esc + "[0;44m" + std::string(79, ' ') + "\r\n" + Esc + "[0;41m" +
                            std::string(10, ' ') + Esc + "[42m" + std::string(10, ' ') + Esc +
                            "[0m\r\n" + Esc + "[3;40H" + Esc + "[45m  " + Esc + "[0m\r\n" + Esc +
                            "[0;1;33mHello \xdb wall\r\n" + Esc + "[0;5;46m   " + Esc + "[0m\r\n";

// The PC text palette as 0xRRGGBB: normal colours use 0xaa, and the bright yellow has 0x55 added
// to each part.
constexpr uint32_t Blue = 0x0000aa, Red = 0xaa0000, Green = 0x00aa00, Magenta = 0xaa00aa,
                   Cyan = 0x00aaaa, Black = 0x000000, Yellow = 0xffff55;

// A path in SKORIV_CHROMIUM wins and is not checked here. Otherwise the first directory holding an
// executable chromium is taken, and an empty string means none was found.
std::string Chromium() {
    if (const char* set = std::getenv("SKORIV_CHROMIUM")) return set;
    for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
        if (access((std::string(dir) + "/chromium").c_str(), X_OK) == 0)
            return std::string(dir) + "/chromium";
    return "";
}

ToolResult RunChromium(const std::vector<std::string>& what) {
    // The fresh profile directory keeps a run from meeting the lock or the settings of another
    // chromium.
    std::vector<std::string> args{"--headless",
                                  "--disable-gpu",
                                  "--disable-quic",
                                  "--no-first-run",
                                  "--disable-background-networking",
                                  "--disable-component-update",
                                  "--disable-sync",
                                  "--user-data-dir=" + MakeTempDir()};
    // Chromium refuses to start as root with its sandbox on, as happens when tests run in a
    // container.
    if (geteuid() == 0) args.push_back("--no-sandbox");
    args.insert(args.end(), what.begin(), what.end());
    return RunTool(Chromium(), args, "/");
}

// A shade of colour: the pixel is colour drawn over black at some coverage, as the edges of
// anti-aliased glyphs are, and not so faint that it could be noise.
bool ShadeOf(uint32_t pixel, uint32_t colour) {
    const auto channel = [](uint32_t c, int k) { return int((c >> (16 - 8 * k)) & 0xff); };
    int strongest = 0;
    for (int k = 0; k < 3; ++k)
        if (channel(colour, k) > channel(colour, strongest)) strongest = k;
    const double cover = channel(pixel, strongest) / double(channel(colour, strongest));
    if (cover < 0.25) return false;
    for (int k = 0; k < 3; ++k)
        if (std::abs(channel(pixel, k) - cover * channel(colour, k)) > 0x30) return false;
    return true;
}

// The links of a page as chromium's DOM has them.
std::vector<std::string> Hrefs(const std::string& dom) {
    std::vector<std::string> links;
    const std::string key = "href=\"";
    for (std::size_t at = dom.find(key); at != std::string::npos; at = dom.find(key, at + 1)) {
        const std::size_t from = at + key.size();
        links.push_back(dom.substr(from, dom.find('"', from) - from));
    }
    return links;
}

// ArtWall, then rows the web pages alone are tested on: a row of red cells to column 80, the
// main wall's banner in yellow and a caller's "|_|" in white.
const std::string PageWall = ArtWall + Esc + "[0;41m" + std::string(80, ' ') + Esc + "[0m\r\n" +
                             Esc + "[1;33m_-_-_-_\r\n" + Esc + "[37m|_|\r\n";
constexpr uint32_t White = 0xffffff, LightGreen = 0x55ff55;

TEST(WallTool, TheSiteInABrowser) {
    ASSERT_NE(Chromium(), "") << "chromium not found (scripts/install-deps.sh installs it)";
    Fixture f;
    WriteFile(f.Dir + "/WALL2.SKV", PageWall);
    WriteFile(f.Dir + "/CMENU.ANS", " 2: <script>alert(1)</script> Created By: Eve\r\n"
                                    " 3: Gone Created By: X\r\n 10: Ten Created By: T\r\n");
    // The board's name is kept to 35 characters, as the door keeps it.
    WriteFile(f.Dir + "/skoriv.cfg", "Sysop\r\n<i>Eve's</i> & \x8e BBS, the best of them all\r\n");
    const std::string board = "&lt;i&gt;Eve's&lt;/i&gt; &amp; \xc3\x84 BBS, the best of t";
    const std::string site = MakeTempDir();
    ToolResult r = Wall({"html", site}, f.Dir);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out + r.Err, "");
    for (const char* page : {"/index.html", "/wall1.html", "/wall2.html", "/wall10.html"})
        EXPECT_TRUE(fs::exists(site + page)) << page;

    // Wide, the cells are 8 by 16 pixels; on a phone's 400 pixels the 80 columns fit the width,
    // cells twice as high as wide, and nothing is left to scroll sideways.
    for (const unsigned width : {1000u, 400u}) {
        SCOPED_TRACE("window " + std::to_string(width) + " wide");
        const std::string shot = MakeTempDir() + "/shot.png";
        r = RunChromium({"--window-size=" + std::to_string(width) + ",400", "--screenshot=" + shot,
                         "file://" + site + "/wall2.html"});
        ASSERT_EQ(r.Code, 0) << r.Err;
        Image image;
        ASSERT_TRUE(ReadPng(shot, image));
        ASSERT_EQ(image.Width, width);
        // Row 1 is blue from column 1 to 79: where it starts is where the wall starts, its
        // length and height give the cells' size.
        unsigned top = 0;
        while (top < image.Height && !ShadeOf(image.At(1, top), Blue))
            ++top;
        ASSERT_LT(top, image.Height) << "no blue row";
        unsigned blueRun = 0, blueHeight = 0;
        while (blueRun < image.Width && ShadeOf(image.At(blueRun, top + 2), Blue))
            ++blueRun;
        while (top + blueHeight < image.Height && ShadeOf(image.At(1, top + blueHeight), Blue))
            ++blueHeight;
        const double cell = blueRun / 79.0, rowHeight = blueHeight;
        EXPECT_NEAR(rowHeight, 2 * cell, 0.1);
        if (width == 1000) {
            EXPECT_NEAR(cell, 8, 0.02);
        } else {
            EXPECT_LE(80 * cell, width);
            EXPECT_GE(80 * cell, width * 0.97);
        }
        const auto x = [&](int column, double part) {
            return unsigned((column - 1 + part) * cell);
        };
        const auto y = [&](int row, double part) {
            return unsigned(top + (row - 1 + part) * rowHeight);
        };
        const struct {
            int Column, Row;
            uint32_t Colour;
        } cells[] = {{1, 1, Blue},   {79, 1, Blue},    {80, 1, Black},   {1, 2, Red},
                     {10, 2, Red},   {11, 2, Green},   {20, 2, Green},   {21, 2, Black},
                     {39, 3, Black}, {40, 3, Magenta}, {41, 3, Magenta}, {42, 3, Black},
                     {7, 4, Yellow}, {2, 5, Cyan},     {1, 6, Red},      {80, 6, Red}};
        for (const auto& c : cells)
            EXPECT_EQ(image.At(x(c.Column, 0.5), y(c.Row, 0.5)), c.Colour)
                << "column " << c.Column << " row " << c.Row;

        // Where an underscore stands, its colour shows in the lowest part of its own row; a
        // dash has none there, and an underscore none in the middle.
        const auto shows = [&](int column, int row, double from, double to, uint32_t colour) {
            for (unsigned py = y(row, from); py < y(row, to); ++py)
                for (unsigned px = x(column, 0.1); px < x(column, 0.9); ++px)
                    if (ShadeOf(image.At(px, py), colour)) return true;
            return false;
        };
        for (int column = 1; column <= 7; ++column) {
            const bool underscore = column % 2 == 1;
            EXPECT_EQ(shows(column, 7, 0.75, 1, Yellow), underscore) << "column " << column;
            EXPECT_EQ(shows(column, 7, 0.3, 0.7, Yellow), !underscore) << "column " << column;
        }
        EXPECT_TRUE(shows(2, 8, 0.75, 1, White));
        EXPECT_FALSE(shows(2, 8, 0.3, 0.7, White));

        // Below the wall the page is black to its edges: no scroll bar, no canvas of another
        // colour.
        const auto firstLit = [&]() -> std::string {
            for (unsigned py = y(9, 0); py < image.Height; ++py)
                for (unsigned px = 0; px < image.Width; ++px)
                    if (image.At(px, py) != Black)
                        return std::to_string(px) + "," + std::to_string(py);
            return "";
        };
        EXPECT_EQ(firstLit(), "") << "a pixel below the wall is not black";
    }

    r = RunChromium({"--dump-dom", "file://" + site + "/wall2.html"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_NE(r.Out.find("Hello \xe2\x96\x88 wall"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("<title>Wall 2: &lt;script&gt;alert(1)&lt;/script&gt; Created By: Eve"),
              std::string::npos)
        << r.Out;

    // The index: headed by the board's name, each line of a wall with a page a link to it, and
    // each of those pages a link back.
    r = RunChromium({"--dump-dom", "file://" + site + "/index.html"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    const std::string index = r.Out;
    EXPECT_EQ(index.find("<script"), std::string::npos) << index;
    EXPECT_EQ(index.find("<i>"), std::string::npos) << index;
    EXPECT_NE(index.find("<h1>" + board + "</h1>"), std::string::npos) << index;
    EXPECT_NE(index.find(" 2: &lt;script&gt;alert(1)&lt;/script&gt; Created By: Eve"),
              std::string::npos)
        << index;
    const std::vector<std::string> links = Hrefs(index);
    EXPECT_EQ(links, (std::vector<std::string>{"wall1.html", "wall2.html", "wall10.html"}));
    for (const std::string& link : links) {
        r = RunChromium({"--dump-dom", "file://" + site + "/" + link});
        ASSERT_EQ(r.Code, 0) << link << r.Err;
        EXPECT_NE(r.Out.find("All walls of " + board + "</a>"), std::string::npos) << r.Out;
        const std::vector<std::string> back = Hrefs(r.Out);
        ASSERT_EQ(back.size(), 1u) << link;
        std::error_code missing;
        EXPECT_TRUE(fs::equivalent(site + "/" + back[0], site + "/index.html", missing)) << back[0];
    }

    // The links look like links: each linked line is underlined along its text, a pixel row of
    // its colour many cells long, which no glyph of the list draws; wall 3's line, without a
    // page, is not.
    const std::string shot = MakeTempDir() + "/index.png";
    r = RunChromium(
        {"--window-size=1000,400", "--screenshot=" + shot, "file://" + site + "/index.html"});
    ASSERT_EQ(r.Code, 0) << r.Err;
    Image image;
    ASSERT_TRUE(ReadPng(shot, image));
    int underlines = 0;
    bool lastUnderlined = false;
    for (unsigned py = 0; py < image.Height; ++py) {
        unsigned run = 0, longest = 0;
        for (unsigned px = 0; px < image.Width; ++px) {
            run = ShadeOf(image.At(px, py), LightGreen) ? run + 1 : 0;
            longest = std::max(longest, run);
        }
        const bool underlined = longest >= 20 * 8;
        if (underlined && !lastUnderlined) ++underlines;
        lastUnderlined = underlined;
    }
    EXPECT_EQ(underlines, 3);
}

TEST(WallTool, TheSiteRedoesOnlyWhatChanged) {
    Fixture f;
    const std::string site = MakeTempDir() + "/site"; // made by the first run, one level
    ASSERT_EQ(Wall({"html", site}, f.Dir).Code, 0);
    const auto inode = [&](const char* page) {
        struct stat st {};
        return stat((site + page).c_str(), &st) == 0 ? st.st_ino : 0;
    };
    const auto main = inode("/wall1.html"), two = inode("/wall2.html"),
               index = inode("/index.html");
    ASSERT_NE(main, 0u);
    // Without skoriv.cfg the pages go without the board's name.
    EXPECT_NE(ReadFile(site + "/index.html").find("<h1>The Sko-Ri-V Wall</h1>"), std::string::npos);
    EXPECT_NE(ReadFile(site + "/wall1.html").find("All walls</a>"), std::string::npos);

    WriteFile(f.Dir + "/WALL2.SKV", ReadFile(f.Dir + "/WALL2.SKV") + Entry("Di", '5', {"new"}));
    ASSERT_EQ(Wall({"html", site}, f.Dir).Code, 0);
    EXPECT_EQ(inode("/wall1.html"), main);
    EXPECT_EQ(inode("/index.html"), index);
    EXPECT_NE(inode("/wall2.html"), two);
    EXPECT_NE(ReadFile(site + "/wall2.html").find(">new<"), std::string::npos);

    ASSERT_EQ(Wall({"remove-wall", "10"}, f.Dir).Code, 0);
    ASSERT_EQ(Wall({"html", site}, f.Dir).Code, 0);
    EXPECT_FALSE(fs::exists(site + "/wall10.html"));
    EXPECT_NE(inode("/index.html"), index);
    for (const auto& e : fs::directory_iterator(site))
        EXPECT_EQ(e.path().extension(), ".html") << e.path(); // no temporary left

    // Every page names the board: a new name makes them all again.
    const auto before =
        std::make_tuple(inode("/wall1.html"), inode("/wall2.html"), inode("/index.html"));
    WriteFile(f.Dir + "/SKORIV.CFG", "Sysop\r\nNew Board\r\nN\r\n\r\n");
    ASSERT_EQ(Wall({"html", site}, f.Dir).Code, 0);
    EXPECT_NE(inode("/wall1.html"), std::get<0>(before));
    EXPECT_NE(inode("/wall2.html"), std::get<1>(before));
    EXPECT_NE(inode("/index.html"), std::get<2>(before));
    EXPECT_NE(ReadFile(site + "/wall1.html").find("All walls of New Board<"), std::string::npos);
    EXPECT_NE(ReadFile(site + "/index.html").find("<h1>New Board</h1>"), std::string::npos);
}

// The page of a removed wall goes; one that cannot go is told, and the rest is done.
TEST(WallTool, APageOfARemovedWallThatCannotBeDeletedIsTold) {
    Fixture f;
    ASSERT_EQ(Wall({"remove-wall", "10"}, f.Dir).Code, 0);
    const std::string site = MakeTempDir();
    fs::create_directory(site + "/wall10.html"); // a directory in its place: never unlinked
    ToolResult r = Wall({"html", site}, f.Dir);
    EXPECT_EQ(r.Code, 4);
    EXPECT_EQ(r.Err, "skorwall: cannot remove " + site + "/wall10.html\n");
    EXPECT_TRUE(fs::exists(site + "/wall2.html"));
    EXPECT_EQ(ReadFile(site + "/index.html").find("wall10.html"), std::string::npos);
}

TEST(WallTool, ThePictureFromLibansilove) {
    if (!Pictures) GTEST_SKIP() << NoPicturesReason;
    Fixture f;
    WriteFile(f.Dir + "/WALL2.SKV", ArtWall);
    const std::string out = MakeTempDir() + "/wall.png";
    const ToolResult r = Wall({"png", "2", out}, f.Dir);
    ASSERT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(r.Out + r.Err, "");
    Image image;
    ASSERT_TRUE(ReadPng(out, image));
    EXPECT_EQ(image.Width, 640u); // 80 columns of 8 pixels
    EXPECT_GE(image.Height, 5u * 16);
    const auto at = [&](int column, int row) {
        return image.At(unsigned((column - 1) * 8 + 4), unsigned((row - 1) * 16 + 8));
    };
    const struct {
        int Column, Row;
        uint32_t Colour;
    } cells[] = {{1, 1, Blue},   {79, 1, Blue},    {80, 1, Black}, {1, 2, Red},    {11, 2, Green},
                 {21, 2, Black}, {40, 3, Magenta}, {42, 3, Black}, {7, 4, Yellow}, {2, 5, Cyan}};
    for (const auto& c : cells)
        EXPECT_EQ(at(c.Column, c.Row), c.Colour) << "column " << c.Column << " row " << c.Row;
}

// A build without libansilove: png, with any arguments, says in one line that there are no
// pictures, as a mistake on the command line, and writes nothing; --help says it too.
TEST(WallTool, WithoutPicturesPngSaysSoAndWritesNothing) {
    if (Pictures) GTEST_SKIP() << "this build draws pictures";
    Fixture f;
    WriteFile(f.Dir + "/WALL2.SKV", ArtWall);
    const auto before = f.Files();
    const std::string out = MakeTempDir();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"png", "2", "wall.png"}, {"png", "5", "wall.png"}, {"png"}}) {
        const ToolResult r = Wall(args, f.Dir);
        EXPECT_EQ(r.Code, 2) << args.size();
        EXPECT_EQ(r.Out, "");
        EXPECT_EQ(r.Err, std::string("skorwall: ") + NoPicturesReason + "\n");
    }
    EXPECT_TRUE(f.Files() == before);
    EXPECT_FALSE(fs::exists(f.Dir + "/wall.png"));
    const ToolResult help = Wall({"--help"}, f.Dir);
    EXPECT_EQ(help.Code, 0);
    EXPECT_NE(help.Out.find("png N FILE         (this build has no pictures)\n"), std::string::npos)
        << help.Out;
}

// Broken escapes, binary bytes, a Ctrl-Z in the middle, lines of 100 000 characters, markup in
// the list: every subcommand that reads the wall gets through it.
TEST(WallTool, BadWallFilesAreShownNotObeyed) {
    Fixture f;
    std::string binary;
    for (int b = 0; b < 256; ++b)
        binary += char(b);
    const std::string bad = Esc + "[" + std::string(5000, '9') + "m" + Esc + "[;;;;;;" + Esc + Esc +
                            "[?25" + binary + "\r\n" + std::string(100000, 'x') + "\r\n" +
                            Entry("<b>Mal</b>", '1', {"before \x1a after"}) + Esc + "[";
    WriteFile(f.Dir + "/WALL2.SKV", bad);
    WriteFile(f.Dir + "/CMENU.ANS", " 2: <script>alert(1)</script>\x1b[2J Created By: Eve\r\n" +
                                        std::string(100000, 'y'));
    for (const std::vector<std::string>& args : {std::vector<std::string>{"list"},
                                                 {"show", "2"},
                                                 {"html", MakeTempDir()},
                                                 {"png", "2", MakeTempDir() + "/bad.png"}}) {
        if (!Pictures && args[0] == "png") continue;
        const ToolResult r = Wall(args, f.Dir);
        EXPECT_EQ(r.Code, 0) << args[0] << ": " << r.Err;
        EXPECT_EQ(r.Out.find('\x1b'), std::string::npos) << args[0]; // piped: no sequences
    }
    const ToolResult r = Wall({"remove-entry", "2", "1"}, f.Dir);
    EXPECT_EQ(r.Code, 0) << r.Err;
    // The entry ran to the end of the file, the unfinished sequence included; the rest stays.
    EXPECT_TRUE(ReadFile(f.Dir + "/WALL2.SKV") == bad.substr(0, bad.find(Esc + "[37mFrom: ")));
}

// One wall that cannot be read is left out with a line on standard error; the others are listed
// and published, and the exit code tells of the one.
TEST(WallTool, AWallThatCannotBeReadIsLeftOutAndTheRestIsDone) {
    struct Case {
        const char* Why;
        bool Skip;
        void (*Make)(const std::string& wall, const std::string& elsewhere);
    };
    const Case cases[] = {
        {"a link to a wall elsewhere", false,
         [](const std::string& wall, const std::string& elsewhere) {
             WriteFile(elsewhere, "Gone Created By: X\r\n");
             fs::create_symlink(elsewhere, wall);
         }},
        {"a wall this user may not read", geteuid() == 0, // root reads every file
         [](const std::string& wall, const std::string&) {
             WriteFile(wall, "Gone Created By: X\r\n");
             chmod(wall.c_str(), 0);
         }},
    };
    for (const Case& c : cases) {
        if (c.Skip) continue;
        Fixture f; // its list names wall 3
        c.Make(f.Dir + "/WALL3.SKV", MakeTempDir() + "/wall");
        ToolResult r = Wall({"list"}, f.Dir);
        EXPECT_EQ(r.Code, 4) << c.Why;
        EXPECT_EQ(r.Err.rfind("skorwall: cannot read wall 3: ", 0), 0u) << c.Why << r.Err;
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << c.Why << r.Err;
        EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 4) << c.Why << r.Out;
        for (const char* name : {"The Main Wall", "Spray Zone", "Ten"})
            EXPECT_NE(r.Out.find(name), std::string::npos) << c.Why << name;

        const std::string site = MakeTempDir();
        r = Wall({"html", site}, f.Dir);
        EXPECT_EQ(r.Code, 4) << c.Why;
        EXPECT_EQ(r.Err.rfind("skorwall: cannot read wall 3: ", 0), 0u) << c.Why << r.Err;
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << c.Why << r.Err;
        const std::string index = ReadFile(site + "/index.html");
        for (const char* page : {"wall1.html", "wall2.html", "wall10.html"}) {
            EXPECT_TRUE(fs::exists(site + "/" + page)) << c.Why << page;
            EXPECT_NE(index.find(std::string("href=\"") + page + "\""), std::string::npos)
                << c.Why << page;
        }
        EXPECT_FALSE(fs::exists(site + "/wall3.html")) << c.Why;
        EXPECT_EQ(index.find("wall3.html"), std::string::npos) << c.Why;
    }
}

// ---------------------------------------------------------------------------------------------
// Races and kills, driven by strace: it holds a system call back, or kills the tool at one

bool HaveStrace() {
    return std::system("strace -V >/dev/null 2>&1") == 0;
}

// strace with a log and a filter; the sanitizers' leak check, which cannot run under a tracer,
// is left off.
ToolResult RunStrace(const std::string& log, const std::string& filter,
                     const std::vector<std::string>& command, const std::string& dir) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> args{
        "-o",
        log,
        "-e",
        filter,
        "-E",
        "ASAN_OPTIONS=" + (asan ? std::string(asan) + ":" : std::string()) + "detect_leaks=0"};
    args.insert(args.end(), command.begin(), command.end());
    return RunTool("/usr/bin/strace", args, dir);
}

ToolResult UnderStrace(const std::string& inject, const std::vector<std::string>& command,
                       const std::string& dir) {
    return RunStrace("/dev/null", "inject=" + inject, command, dir);
}

// Another user of the picture's directory puts a link to a file of the sysop's at every name the
// tool's temporaries take there, SKW<pid>.TMP and SKW<pid>.TMP.ANS: before the tool starts, and
// again whenever a file of its pid appears under one of them, with every rename held back long
// enough for that.
TEST(WallTool, ThePictureIsNeverWrittenThroughALink) {
    if (!Pictures) GTEST_SKIP() << NoPicturesReason;
    if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
    Fixture f;
    WriteFile(f.Dir + "/WALL2.SKV", ArtWall);
    const std::string out = MakeTempDir();
    const std::string victim = MakeTempDir() + "/victim";
    WriteFile(victim, "the sysop's own file");
    std::atomic<bool> done{false};
    std::thread planter([&] {
        std::map<std::string, ino_t> seen;
        while (!done) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(out, ec)) {
                const std::string n = e.path().filename();
                struct stat st {};
                if (n.rfind("SKW", 0) != 0 || lstat(e.path().c_str(), &st) != 0) continue;
                if (seen.count(n) && seen[n] == st.st_ino) continue;
                seen[n] = st.st_ino; // a name that appeared, or a file put in its place
                const std::string pid = n.substr(3, n.find('.') - 3);
                for (const std::string& name : {"SKW" + pid + ".TMP", "SKW" + pid + ".TMP.ANS"})
                    (void)symlink(victim.c_str(), (out + "/" + name).c_str()); // taken: fails
            }
            usleep(200);
        }
    });
    const std::string script = "ln -s '" + victim + "' SKW$$.TMP; ln -s '" + victim +
                               "' SKW$$.TMP.ANS; exec '" + BuildPath("skorwall") +
                               "' --door-dir='" + f.Dir + "' png 2 wall.png";
    const ToolResult r =
        UnderStrace("rename,renameat,renameat2:delay_exit=300000", {"/bin/sh", "-c", script}, out);
    done = true;
    planter.join();
    EXPECT_EQ(r.Code, 0) << r.Err;
    EXPECT_EQ(ReadFile(victim), "the sysop's own file");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out + "/wall.png")));
    Image image;
    ASSERT_TRUE(ReadPng(out + "/wall.png", image));
    EXPECT_EQ(image.Width, 640u);
}

std::string WallFile(int wall) {
    return "WALL" + std::to_string(wall % 10) + ".SKV";
}

// The walls the list names, 2 to 10 (wall 1 is the door's own and needs no line).
std::set<int> ListedWalls(const std::string& list) {
    std::set<int> walls;
    for (std::size_t at = 0; at < list.size(); at = list.find('\n', at) + 1) {
        for (int wall = 2; wall <= 10; ++wall) {
            const std::string prefix = " " + std::to_string(wall) + ": ";
            if (list.compare(at, prefix.size(), prefix) == 0) walls.insert(wall);
        }
        if (list.find('\n', at) == std::string::npos) break;
    }
    return walls;
}

std::set<std::string> Temporaries(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("SKW", 0) == 0) names.insert(e.path().filename());
    return names;
}

// How many calls of each set of system calls a run makes before it looks at the door
// directory (the loader's, getcwd's) and after: from strace's log of the run.
struct CallCounts {
    int Before = 0, After = 0;
};
std::map<std::string, CallCounts> CountCalls(const std::string& log,
                                             const std::vector<std::string>& sets) {
    std::map<std::string, CallCounts> counts;
    bool started = false;
    for (std::size_t at = 0, nl; (nl = log.find('\n', at)) != std::string::npos; at = nl + 1) {
        const std::string name = log.substr(at, log.find('(', at) - at);
        if (name == "getcwd") started = true;
        for (const std::string& set : sets)
            if (("," + set + ",").find("," + name + ",") != std::string::npos)
                ++(started ? counts[set].After : counts[set].Before);
    }
    return counts;
}

// The tool killed at each call of each kind of system call that makes, writes, commits or puts
// files in place: every file is then whole, as before or as after the change; every wall the list
// names has its file (a file no line names is what the door leaves alone, and the next
// remove-wall takes away); and the next change removes the killed run's temporaries.
TEST(WallTool, AChangeKilledAnywhereLeavesTheListAndTheWallsAgreeing) {
    if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
    const std::string list = " 2: Spray Zone Created By: Demo Caller\r\n 10: Ten Created By: T\r\n";
    const std::vector<std::vector<std::string>> changes = {
        {"remove-wall", "2"}, {"remove-entry", "1", "1"}, {"rename-wall", "2", "New Name"}};
    const std::vector<std::string> calls = {"openat",          "write", "fchown,fchmod",
                                            "fsync,fdatasync", "close", "rename,renameat,renameat2",
                                            "unlink,unlinkat"};
    std::string traced = "getcwd";
    for (const std::string& set : calls)
        traced += "," + set;
    for (const std::vector<std::string>& change : changes) {
        std::vector<std::string> command{BuildPath("skorwall")};
        command.insert(command.end(), change.begin(), change.end());
        Fixture done;
        WriteFile(done.Dir + "/CMENU.ANS", list);
        const auto before = done.Files();
        const std::string log = MakeTempDir() + "/log";
        ASSERT_EQ(RunStrace(log, "trace=" + traced, command, done.Dir).Code, 0) << change[0];
        const auto after = done.Files();
        const auto counts = CountCalls(ReadFile(log), calls);
        for (const std::string& call : calls) {
            const CallCounts n = counts.count(call) ? counts.at(call) : CallCounts();
            for (int k = n.Before + 1; k <= n.Before + n.After + 1; ++k) {
                Fixture f;
                WriteFile(f.Dir + "/CMENU.ANS", list);
                const ToolResult r =
                    UnderStrace(call + ":signal=KILL:when=" + std::to_string(k), command, f.Dir);
                const std::string at = change[0] + " killed at " + call + " " + std::to_string(k);
                EXPECT_EQ(r.Code, k > n.Before + n.After ? 0 : 128 + SIGKILL) << at << r.Err;
                for (const auto& [name, bytes] : f.Files()) {
                    if (name.rfind("SKW", 0) == 0) continue;
                    const bool whole = (before.count(name) && before.at(name) == bytes) ||
                                       (after.count(name) && after.at(name) == bytes);
                    EXPECT_TRUE(whole) << at << ": " << name;
                }
                const std::set<int> listed = ListedWalls(ReadFile(f.Dir + "/CMENU.ANS"));
                EXPECT_TRUE(listed.count(10)) << at;
                for (int wall : listed)
                    EXPECT_TRUE(fs::exists(f.Dir + "/" + WallFile(wall)))
                        << at << ": wall " << wall << " is listed without its file";
                const ToolResult next = Wall({"rename-wall", "10", "Ten"}, f.Dir);
                EXPECT_EQ(next.Code, 0) << at << ": " << next.Err;
                EXPECT_EQ(Temporaries(f.Dir), std::set<std::string>{}) << at;
                if (!HasFailure()) RemoveTree(f.Dir);
            }
        }
    }

    // A temporary of a running process is its own, be it another skorwall's picture in the door
    // directory: only those of processes that are gone are removed.
    Fixture f;
    const pid_t gone = fork();
    if (gone == 0) _exit(0);
    waitpid(gone, nullptr, 0);
    const std::string mine = "SKW" + std::to_string(getpid()) + ".TMP";
    const std::string dead = "SKW" + std::to_string(gone) + ".TMP";
    WriteFile(f.Dir + "/" + mine, "half");
    WriteFile(f.Dir + "/" + dead, "half");
    EXPECT_EQ(Wall({"remove-entry", "1", "1"}, f.Dir).Code, 0);
    EXPECT_EQ(Temporaries(f.Dir), std::set<std::string>{mine});
}

} // namespace
