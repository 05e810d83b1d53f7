#pragma once
// A wall as an 80-column ANSI-BBS terminal shows it: its bytes go through the console ANSI
// driver of the sysop's screen, and every row that scrolls off the top is kept, so the picture
// is the whole wall from its first row down. Shown on the sysop's terminal, as HTML, or handed
// to libansilove for a PNG.
#include "platform/screen.h"
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

using CellRow = std::array<ScreenCell, ScreenColumns>;

struct WallPicture {
    std::vector<CellRow> Rows;  // top first; blank rows at the bottom left out
    bool Cut = false;           // the text went on beyond MaxPictureRows
    std::size_t BytesShown = 0; // how much of the text the rows show (all of it unless Cut)
};

constexpr std::size_t MaxPictureRows = 20000;

// The door shows a wall in light blue before the wall's own sequences take over.
inline constexpr std::string_view WallStartColour = "\x1b[0;1;34;40m";
// The chooser lists the walls in light green.
inline constexpr std::string_view ListStartColour = "\x1b[0;1;32;40m";

// What a display of bytes shows: the text up to its first Ctrl-Z, after startColour.
void RenderAnsi(std::string_view startColour, std::string_view bytes, WallPicture& picture);

// The rows as UTF-8 text for the sysop's terminal: with colour as ANSI sequences, or plain.
std::string PictureToTerminal(const WallPicture& picture, bool colour);

// The text of CP437 bytes as UTF-8 (control bytes as their glyphs), escaped for HTML.
void AppendHtmlText(std::string& out, std::string_view cp437);
// The rows as HTML: one block per row, a span per run of one attribute. A row whose number
// (0 from the top) has a link in rowLinks becomes a link to it; links are safe relative names.
std::string PictureToHtml(const WallPicture& picture, const std::vector<std::string>& rowLinks);
// A whole page: header (markup, from the two below) above the wall's rows in body; title
// escaped, style inline, no script and a policy forbidding one. source is kept in the page (a
// meta element) so a later run can tell whether it changed.
std::string HtmlPage(std::string_view titleCp437, std::string_view source, std::string_view header,
                     std::string_view body);
// The index's heading: the board's name (CP437, escaped), or the door's name without one.
std::string HtmlIndexHeader(std::string_view boardCp437);
// A wall page's way back to the index, named after the board when it has a name.
std::string HtmlBackLink(std::string_view boardCp437);
