// skorwall, the sysop's wall tool: looks after the walls of a door directory while callers write
// on them, and publishes them as a web site or as pictures. Links the platform layer (DOS file
// services, the screen's ANSI driver, code page 437) and the wall names of the game, nothing of
// the door runtime: it talks to no caller and runs no exit chain.
#include "platform/arguments.h"
#include "platform/files.h"
#include "platform/hostfiles.h"
#include "platform/screen.h"
#include "walltool/commands.h"
#include "walltool/wallfiles.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* Usage =
    "usage: skorwall [--door-dir=DIR] list | show N | remove-entry N K | remove-wall N |\n"
    "                rename-wall N NAME | html OUTDIR | png N FILE\n";

constexpr const char* Help =
    "Looks after the walls of the door directory (the current one, or DIR):\n"
    "  list               every wall: number, name, creator, entries, size, last change\n"
    "  show N             the entries of wall N, numbered, with who wrote them\n"
    "  remove-entry N K   takes entry K off wall N\n"
    "  remove-wall N      deletes wall N and its line in the wall list; the number is free again\n"
    "  rename-wall N NAME gives wall N a new name (at most 40 characters)\n"
    "  html OUTDIR        writes index.html and a page per wall into OUTDIR (only changed ones),\n"
    "                     making OUTDIR when it is not there\n";

// The png line: what it does, or that this build cannot.
constexpr const char* HelpPng =
    "  png N FILE         draws wall N as a PNG picture, 80 columns wide\n";
constexpr const char* HelpNoPng = "  png N FILE         (this build has no pictures)\n";

constexpr const char* HelpEnd =
    "Walls are numbered 1 to 10 as the door lists them. Changes wait for the lock the door takes,\n"
    "so they are safe while callers write. Exit codes: 0 done, 1 no such wall or entry,\n"
    "2 a mistake on the command line, 3 no such directory, 4 a file could not be read or "
    "written.\n";

int UsageMistake(std::string_view text) {
    Fail(ExitUsage, text);
    std::fputs(Usage, stderr);
    return ExitUsage;
}

// A number of digits only, from 1 to highest; 0 when it is not one.
std::size_t NumberArg(std::string_view text, std::size_t highest) {
    if (text.empty() || text.size() > 9) return 0;
    std::size_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 0;
        n = n * 10 + std::size_t(c - '0');
    }
    return n <= highest ? n : 0;
}

// A wall name typed on the sysop's terminal, in UTF-8, as the CP437 text the door stores: a
// character CP437 lacks becomes '?'. false for control characters (a line end would make a list
// line of its own) and for bytes that are not UTF-8.
bool WallNameArg(std::string_view text, std::string& cp437) {
    cp437.clear();
    for (std::size_t i = 0; i < text.size();) {
        const uint8_t b = uint8_t(text[i]);
        const int extra = b < 0x80             ? 0
                          : (b & 0xE0) == 0xC0 ? 1
                          : (b & 0xF0) == 0xE0 ? 2
                          : (b & 0xF8) == 0xF0 ? 3
                                               : -1;
        if (extra < 0 || i + std::size_t(extra) >= text.size()) return false;
        uint32_t code = extra == 0 ? b : b & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const uint8_t c = uint8_t(text[i + std::size_t(k)]);
            if ((c & 0xC0) != 0x80) return false;
            code = code << 6 | (c & 0x3F);
        }
        i += std::size_t(extra) + 1;
        if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0)) return false;
        const int ch = Utf8ToCodePage437(code);
        cp437 += ch < 0 ? '?' : char(ch);
    }
    return true;
}

// A path named on the command line, taken from where skorwall was started.
std::string FromStart(const std::string& path) {
    return path.empty() || IsAbsolutePath(path) ? path : WallTool.StartDir + PathSeparator + path;
}

} // namespace

int main(int argc, char** argv) {
    argv = ProgramArguments(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string doorDir = ".";
    std::size_t at = 0;
    for (; at < args.size() && args[at].rfind("--", 0) == 0; ++at) {
        const std::string& a = args[at];
        if (a == "--help") {
            std::fputs(Usage, stdout);
            std::fputs(Help, stdout);
            std::fputs(PicturesBuilt ? HelpPng : HelpNoPng, stdout);
            std::fputs(HelpEnd, stdout);
            return ExitDone;
        }
        if (a.rfind("--door-dir=", 0) == 0 && a.size() > 11)
            doorDir = a.substr(11);
        else
            return UsageMistake("unknown option " + a);
    }
    if (at == args.size()) return UsageMistake("no subcommand");
    const std::string command = args[at];
    const std::vector<std::string> rest(args.begin() + long(at) + 1, args.end());

    struct Shape {
        const char* Name;
        std::size_t Args;
    };
    constexpr Shape Shapes[] = {{"list", 0},        {"show", 1},        {"remove-entry", 2},
                                {"remove-wall", 1}, {"rename-wall", 2}, {"html", 1},
                                {"png", 2}};
    const Shape* shape = nullptr;
    for (const Shape& s : Shapes)
        if (command == s.Name) shape = &s;
    if (!shape) return UsageMistake("unknown subcommand " + command);
    if (command == "png" && !PicturesBuilt) return Fail(ExitUsage, NoPicturesText);
    if (rest.size() != shape->Args)
        return UsageMistake(command + " takes " + std::to_string(shape->Args) + " argument" +
                            (shape->Args == 1 ? "" : "s"));

    uint8_t wall = 0;
    if (command != "list" && command != "html") {
        wall = uint8_t(NumberArg(rest[0], HighestWall));
        if (wall == 0) return Fail(ExitNoSuchThing, "no wall " + rest[0] + " (walls are 1 to 10)");
    }
    std::size_t entry = 0;
    if (command == "remove-entry") {
        entry = NumberArg(rest[1], 999999999);
        if (entry == 0) return Fail(ExitNoSuchThing, "no entry " + rest[1]);
    }

    std::string name;
    if (command == "rename-wall" && !WallNameArg(rest[1], name))
        return UsageMistake("a wall name is text of one line, without control characters");
    if (command == "rename-wall" && name.empty()) return UsageMistake("a wall name is not empty");
    if (name.size() > WallNameWidth)
        return UsageMistake("a wall name is at most " + std::to_string(WallNameWidth) +
                            " characters; this one has " + std::to_string(name.size()));

    if (DosGetCurrentDir(WallTool.StartDir) != 0)
        return Fail(ExitNoDirectory, "no current directory");
    DosFindInfo info;
    if (DosFindFirst(doorDir, info) != 0 || !info.IsDirectory || DosChangeDir(doorDir) != 0)
        return Fail(ExitNoDirectory, "no door directory " + doorDir);
    WallTool.Colour = HostOutputIsTerminal();

    int code = ExitDone;
    if (command == "list") code = ListWalls();
    if (command == "show") code = ShowWall(wall);
    if (command == "remove-entry") code = RemoveEntry(wall, entry);
    if (command == "remove-wall") code = RemoveWall(wall);
    if (command == "rename-wall") code = RenameWall(wall, name);
    if (command == "html") {
        // OUTDIR is made when it is not there, as a site generator does; its parent must be.
        const std::string outDir = FromStart(rest[0]);
        // One that cannot be made is told by PublishHtml (no directory).
        if (!HostIsDirectory(outDir)) (void)HostMakeDirectory(outDir);
        code = PublishHtml(outDir);
    }
    if (command == "png") code = RenderPng(wall, FromStart(rest[1]));
    if (std::fflush(stdout) != 0 && code == ExitDone)
        code = Fail(ExitFileError, "cannot write the output");
    return code;
}
