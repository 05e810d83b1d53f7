// Publishing the walls: a static site of an index and a page per wall, and a wall as a PNG.
//
// The site is made to be redone from cron every minute: a page carries a fingerprint of what it
// was made from (the wall's bytes, its list line, the board's name), and only a page whose
// fingerprint changed is made again; pages of walls that are gone are removed. Every page is
// written under a temporary name and renamed, so a web server never sends half of one.
#include "game/wallstore.h"
#include "platform/files.h"
#include "platform/hostfiles.h"
#include "walltool/commands.h"
#include "walltool/wallfiles.h"
#include "walltool/wallrender.h"

#if SKORIV_PICTURES
#include <ansilove.h>
#endif
#include <cstdio>

namespace {

// Raised whenever the pages' markup changes, so that every page is made again.
constexpr const char* PageVersion = "skorwall-2";
const std::string_view MainWallLine = " 1: The Main Wall Created By: The Sko-Ri-V Wall\r\n";

// FNV-1a, 64 bits: a fingerprint, not a protection.
uint64_t Fingerprint(std::string_view bytes, uint64_t h = 14695981039346656037ull) {
    for (const char c : bytes) {
        h ^= uint8_t(c);
        h *= 1099511628211ull;
    }
    return h;
}

std::string Hex(uint64_t v) {
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
    return text;
}

std::string PageName(uint8_t wall) {
    return "wall" + std::to_string(wall) + ".html";
}

// ---------------------------------------------------------------------------------------------
// Output files: the pages and pictures are the web site's, not the door's, so their names are
// kept exactly as given (no DOS name resolution) and links are never followed when writing.

// path whole or not at all: written under a temporary name beside it, committed, renamed.
// The error text, empty on success.
std::string ReplaceOutput(const std::string& path, std::string_view bytes) {
    if (HostReplaceFile(path, TemporaryBeside(path), bytes) != 0) return "cannot write " + path;
    return "";
}

// The fingerprint an existing page was made from, empty when there is none.
std::string PageSource(const std::string& path) {
    const std::string head = HostReadFile(path, 1024);
    const std::string key = "<meta name=\"skorwall-source\" content=\"";
    const std::size_t at = head.find(key);
    if (at == std::string::npos) return "";
    const std::size_t end = head.find('"', at + key.size());
    return end == std::string::npos ? "" : head.substr(at + key.size(), end - at - key.size());
}

// Writes a page unless an identical one is there.
std::string PutPage(const std::string& path, const std::string& page) {
    if (HostReadFile(path, page.size() + 1) == page) return "";
    return ReplaceOutput(path, page);
}

std::string WallTitle(uint8_t wall, const WallListLine* line) {
    std::string title = "Wall " + std::to_string(wall);
    if (line) title += ": " + line->Name + " Created By: " + line->Creator;
    return title;
}

// The board's name, line 2 of skoriv.cfg, read as the door reads it: up to 35 characters of
// the line. Empty when the file is not there or cannot be read (it is the sysop's own, mode
// 0600, and cron may run the tool as another user): the pages then go without it.
std::string BoardName() {
    TextFile file;
    if (TextOpenRead("skoriv.CFG", file) != 0) return "";
    TextFileGuard guard{file};
    std::string sysop, board;
    if (TextReadLine(file, sysop, 35) != 0 || TextReadLine(file, board, 35) != 0) return "";
    return board;
}

} // namespace

int PublishHtml(const std::string& outDir) {
    if (!HostIsDirectory(outDir)) return Fail(ExitNoDirectory, "no directory " + outDir);
    const std::string dir = WithTrailingSeparator(outDir);
    const std::string board = BoardName();
    const std::string backLink = HtmlBackLink(board);

    // A wall that cannot be read, or whose page cannot be written, is told of in a line on
    // standard error and the rest is done: its page stays as it was, the index does not link
    // it, and the exit code tells of it.
    int code = ExitDone;
    bool exists[HighestWall + 1] = {};
    std::vector<uint8_t> unlisted;
    for (uint8_t wall = 1; wall <= HighestWall; ++wall) {
        const std::string path = dir + PageName(wall);
        WallFileView view;
        const int e = ReadWallFile(wall, view);
        if (e == 2) { // no wall: no page
            if (const int r = HostRemoveFile(path); r != 0 && r != DosFileNotFound)
                code = Fail(ExitFileError, "cannot remove " + path);
            continue;
        }
        if (e != 0) {
            code = Fail(ExitFileError, "cannot read wall " + std::to_string(wall) + ": DOS error " +
                                           std::to_string(e));
            continue;
        }
        exists[wall] = true;
        WallListLine line;
        const bool listed = FindWallListLine(wall, line);
        if (!listed) unlisted.push_back(wall);
        const std::string title = WallTitle(wall, listed ? &line : nullptr);
        const std::string source =
            Hex(Fingerprint(view.Bytes, Fingerprint(std::string(PageVersion) + '\n' + title + '\n' +
                                                    board + '\n')));
        if (PageSource(path) == source) continue;
        WallPicture picture;
        RenderAnsi(WallStartColour, view.Bytes, picture);
        const std::string page = HtmlPage(title, source, backLink, PictureToHtml(picture, {}));
        if (const std::string w = ReplaceOutput(path, page); !w.empty())
            code = Fail(ExitFileError, w);
    }

    // The index: the list as the chooser shows it, each line of an existing wall a link to its
    // page; walls that have a file but no line in the list follow.
    std::string list;
    ReadWholeFile(WallListFile, list);
    WallPicture picture;
    RenderAnsi(ListStartColour, std::string(MainWallLine) + list, picture);
    std::vector<std::string> links(picture.Rows.size());
    for (std::size_t r = 0; r < picture.Rows.size(); ++r) {
        std::string text;
        for (const ScreenCell& c : picture.Rows[r])
            text += char(c.Char);
        for (uint8_t wall = 1; wall <= HighestWall; ++wall)
            if (exists[wall] &&
                text.compare(0, WallListPrefix(wall).size(), WallListPrefix(wall)) == 0)
                links[r] = PageName(wall);
    }
    std::string body = PictureToHtml(picture, links);
    if (!unlisted.empty()) {
        std::string more;
        for (uint8_t wall : unlisted)
            more += WallListPrefix(wall) + "(not in the list)\r\n";
        WallPicture extra;
        RenderAnsi(ListStartColour, more, extra);
        std::vector<std::string> extraLinks;
        for (uint8_t wall : unlisted)
            extraLinks.push_back(PageName(wall));
        body += "<div class=\"r\"></div>\n" + PictureToHtml(extra, extraLinks);
    }
    const std::string index =
        HtmlPage(board.empty() ? "The Sko-Ri-V Wall" : board + ": The Sko-Ri-V Wall", "",
                 HtmlIndexHeader(board), body);
    if (const std::string w = PutPage(dir + "index.html", index); !w.empty())
        return Fail(ExitFileError, w);
    return code;
}

#if SKORIV_PICTURES
const bool PicturesBuilt = true;

// libansilove draws the wall's shown part, after the colour the door starts it in, from memory
// into memory: 80 columns of 8x16 cells. The picture is then put in place as the pages are, so
// no file is ever written under a name another user could have put a link at.
int RenderPng(uint8_t wall, const std::string& file) {
    WallFileView view;
    const int e = ReadWallFile(wall, view);
    if (e == 2) return Fail(ExitNoSuchThing, "wall " + std::to_string(wall) + " does not exist");
    if (e != 0)
        return Fail(ExitFileError, "cannot read wall " + std::to_string(wall) + ": DOS error " +
                                       std::to_string(e));
    // An endless wall is drawn as far as the web page shows it, which bounds the picture's size.
    WallPicture picture;
    RenderAnsi(WallStartColour, view.Bytes, picture);
    std::string shown = std::string(WallStartColour) + view.Bytes.substr(0, picture.BytesShown);
    ansilove_ctx ctx;
    ansilove_options options;
    std::string png;
    std::string problem;
    if (ansilove_init(&ctx, &options) != 0) {
        problem = "libansilove cannot start";
    } else {
        options.columns = ScreenColumns;
        options.font = ANSILOVE_FONT_CP437;
        options.bits = 8;
        // The input as ansilove_loadfile would leave it, but ours: nothing mapped (maplen 0).
        ctx.buffer = reinterpret_cast<uint8_t*>(shown.data());
        ctx.length = shown.size();
        if (ansilove_ansi(&ctx, &options) != 0 || !ctx.png.buffer || ctx.png.length <= 0)
            problem = std::string("libansilove: ") + ansilove_error(&ctx);
        else
            png.assign(reinterpret_cast<const char*>(ctx.png.buffer), std::size_t(ctx.png.length));
        ctx.buffer = nullptr;
        ctx.length = 0;
        ansilove_clean(&ctx);
    }
    if (problem.empty()) problem = ReplaceOutput(file, png);
    if (!problem.empty()) return Fail(ExitFileError, problem);
    return ExitDone;
}
#else
const bool PicturesBuilt = false;

// Built without libansilove: main never calls it, and it draws nothing.
int RenderPng(uint8_t, const std::string&) {
    return Fail(ExitUsage, NoPicturesText);
}
#endif
