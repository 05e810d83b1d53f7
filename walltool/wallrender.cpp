// Rendering walls: the console ANSI driver into a picture of cells, and the picture as terminal
// text or HTML.
//
//   RenderAnsi           bytes through the driver, scrolled-off rows kept
//   PictureToTerminal    UTF-8 with or without colour sequences
//   AppendHtmlText ...   HTML: escaping, rows of runs, the page with its style
#include "walltool/wallrender.h"
#include <algorithm>
#include <memory>

namespace {

constexpr char CtrlZ = 26;
// RenderAnsi checks the row count between pieces, so a text that scrolls on and on stops within
// one piece of the limit.
constexpr std::size_t FeedPiece = 4096;
// PC colour number to ANSI digit (the same table works both ways).
constexpr char AnsiDigit[8] = {'0', '4', '2', '6', '1', '5', '3', '7'};

// A cell nothing shows in: a blank on black, not blinking.
bool Invisible(const ScreenCell& c) {
    // The foreground is ignored because a blank shows none of it: a blank with attribute 0x0F is
    // invisible, while one with 0x10 has a blue background and must be kept.
    return (c.Char == ' ' || c.Char == 0) && (c.Attr & 0x70) == 0;
}

bool RowInvisible(const CellRow& row) {
    for (const ScreenCell& c : row)
        if (!Invisible(c)) return false;
    return true;
}

// The columns of a row worth writing: up to its last visible cell.
int UsedColumns(const CellRow& row) {
    // Counts back from the right edge, so blanks between visible cells stay and a row with nothing
    // to see gives 0.
    int n = ScreenColumns;
    while (n > 0 && Invisible(row[std::size_t(n - 1)]))
        --n;
    return n;
}

// The leading 0 resets the earlier attribute, so bold or blink cannot carry over from the cell
// before. For 0x1E, bit 3 adds ";1", foreground 6 maps to digit 3 and background 1 to digit 4: ESC
// "[0;1;33;44m".
std::string SgrOf(uint8_t attr) {
    std::string s = "\x1b[0";
    if (attr & 0x08) s += ";1";
    if (attr & 0x80) s += ";5";
    s += ";3";
    s += AnsiDigit[attr & 7];
    s += ";4";
    s += AnsiDigit[(attr >> 4) & 7];
    s += 'm';
    return s;
}

} // namespace

void RenderAnsi(std::string_view startColour, std::string_view bytes, WallPicture& picture) {
    picture = WallPicture();
    // Without a Ctrl-Z, find gives npos and substr keeps the whole text.
    bytes = bytes.substr(0, bytes.find(CtrlZ));
    auto screen = std::make_unique<TextScreen>();
    ScreenReset(*screen);
    screen->KeepScrolledRows = true;
    ScreenWrite(*screen, startColour);
    // Pieces end anywhere, even inside an escape sequence, so the screen has to carry a half-read
    // sequence from one ScreenWrite to the next.
    for (std::size_t at = 0; at < bytes.size(); at += FeedPiece) {
        // Tested only while text remains, so reaching the limit with the last piece is not a cut.
        if (screen->ScrolledRows.size() >= MaxPictureRows) {
            picture.Cut = true;
            break;
        }
        ScreenWrite(*screen, bytes.substr(at, FeedPiece));
        // The last piece is usually short: 5000 bytes give 4096, then min(5000, 8192) = 5000.
        picture.BytesShown = std::min(bytes.size(), at + FeedPiece);
    }
    picture.Rows = std::move(screen->ScrolledRows);
    // The last piece can scroll past the limit with no further pass of the loop to notice it.
    if (picture.Rows.size() > MaxPictureRows) {
        picture.Rows.resize(MaxPictureRows);
        picture.Cut = true;
    }
    // The rows still on the screen continue the scrolled ones. After a trim they would not join
    // the last kept row, so a cut picture goes without them. The limit counts scrolled rows only;
    // these come on top of it.
    if (!picture.Cut)
        for (int r = 0; r < ScreenRows; ++r) {
            picture.Rows.emplace_back();
            std::copy(std::begin(screen->Cells[r]), std::end(screen->Cells[r]),
                      picture.Rows.back().begin());
        }
    while (!picture.Rows.empty() && RowInvisible(picture.Rows.back()))
        picture.Rows.pop_back();
}

std::string PictureToTerminal(const WallPicture& picture, bool colour) {
    std::string out;
    for (const CellRow& row : picture.Rows) {
        const int used = UsedColumns(row);
        // No attribute byte equals -1, so the first cell of a row writes its colour, and a row
        // without cells needs no reset.
        int attr = -1;
        for (int c = 0; c < used; ++c) {
            const ScreenCell& cell = row[std::size_t(c)];
            if (colour && cell.Attr != attr) {
                attr = cell.Attr;
                out += SgrOf(cell.Attr);
            }
            AppendCodePage437Utf8(out, cell.Char);
        }
        // Reset before the line end, or a coloured background could spill into the rest of the
        // terminal's line.
        if (colour && attr != -1) out += "\x1b[0m";
        out += '\n';
    }
    return out;
}

// Both quote characters are escaped too, because the callers also put the result inside quoted
// attributes (href, content).
void AppendHtmlText(std::string& out, std::string_view cp437) {
    for (const char ch : cp437) {
        switch (ch) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            // The cast keeps bytes from 0x80 up in the range 128 to 255 where char is signed.
            AppendCodePage437Utf8(out, uint8_t(ch));
        }
    }
}

// Every row is a block of its own; a run of cells of one attribute is a span with the classes
// of its foreground (f0-f15), background (b0-b7) and blink (k).
std::string PictureToHtml(const WallPicture& picture, const std::vector<std::string>& rowLinks) {
    std::string out;
    for (std::size_t r = 0; r < picture.Rows.size(); ++r) {
        const CellRow& row = picture.Rows[r];
        // rowLinks may be shorter than the picture; a missing or empty entry makes a plain block.
        const bool link = r < rowLinks.size() && !rowLinks[r].empty();
        if (link) {
            out += "<a class=\"r\" href=\"";
            AppendHtmlText(out, rowLinks[r]);
            out += "\">";
        } else {
            out += "<div class=\"r\">";
        }
        const int used = UsedColumns(row);
        // The step is c = end at the bottom. The inner loop takes at least the cell at c, whose
        // attribute it compares with, so each pass moves on.
        for (int c = 0; c < used;) {
            const uint8_t attr = row[std::size_t(c)].Attr;
            int end = c;
            std::string text;
            while (end < used && row[std::size_t(end)].Attr == attr) {
                const char ch = char(row[std::size_t(end)].Char);
                // A zero cell counts as a blank; as a space it keeps its column and the cells
                // after it stay aligned.
                text += ch == 0 ? ' ' : ch;
                ++end;
            }
            // Attribute 0x9E gives "f14 b1 k": low four bits 14, background 1, top bit set.
            out += "<span class=\"f" + std::to_string(attr & 0x0F) + " b" +
                   std::to_string((attr >> 4) & 7) + ((attr & 0x80) ? " k" : "") + "\">";
            AppendHtmlText(out, text);
            out += "</span>";
            c = end;
        }
        out += link ? "</a>\n" : "</div>\n";
    }
    if (picture.Cut) out += "<div class=\"r\"><span class=\"f12 b0\">(cut here)</span></div>\n";
    return out;
}

namespace {

// The 16 PC colours as a VGA shows them.
constexpr const char* PcColours[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

// A cell is 8 by 16 pixels, as on a VGA, and the wall 80 of them wide: at 13.3 pixels DejaVu
// Sans Mono's advance is 8 (browsers keep advances in 64ths of a pixel), and its ascent and
// descent (1.164 em) then fit inside the 16 pixels of a row, so no glyph is cut, the underscore
// included. A page narrower than 640 pixels scales the cells down with it, rows twice as high
// as the cells are wide; cqw is a hundredth of the body's width, the scroll bar left out, and
// the font is kept a hair smaller than 1/80 of it so that rounded advances never make the
// rows wider than the page. A browser without container units keeps the 8 by 16 cells.
std::string Style() {
    std::string s = "html{background:#000}"
                    "body{margin:0;background:#000;color:#aaaaaa;container-type:inline-size;"
                    "-webkit-text-size-adjust:100%;text-size-adjust:100%}"
                    ".h{font-family:sans-serif;font-size:16px;line-height:24px;padding:8px}"
                    ".h h1{margin:0;font-size:24px;line-height:32px;color:#ffffff}.h p{margin:0}"
                    ".h a{color:#55ffff;text-decoration:underline}"
                    ".t{font-family:'DejaVu Sans Mono',monospace;font-size:13.3px;"
                    "font-size:min(13.3px,2.07cqw);line-height:16px;"
                    "line-height:min(16px,2.5cqw);width:80ch;background:#000}"
                    ".r{display:block;height:16px;height:min(16px,2.5cqw);white-space:pre;"
                    "overflow:hidden;text-decoration:none}"
                    ".r span{display:inline-block;height:100%;vertical-align:top}"
                    "a.r span{text-decoration:underline;text-decoration-skip-ink:none}"
                    "a.r:hover span,a.r:focus span{background:#0000aa}"
                    ".k{animation:k 1s step-end infinite}"
                    "@keyframes k{50%{color:transparent}}";
    for (int c = 0; c < 16; ++c)
        s += ".f" + std::to_string(c) + "{color:" + PcColours[c] + "}";
    for (int c = 0; c < 8; ++c)
        s += ".b" + std::to_string(c) + "{background:" + PcColours[c] + "}";
    return s;
}

} // namespace

std::string HtmlPage(std::string_view titleCp437, std::string_view source, std::string_view header,
                     std::string_view body) {
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                      "style-src 'unsafe-inline'\">\n<meta name=\"skorwall-source\" content=\"";
    AppendHtmlText(out, source);
    out += "\">\n<title>";
    AppendHtmlText(out, titleCp437);
    out += "</title>\n<style>" + Style() + "</style>\n</head>\n<body>\n";
    out += header;
    out += "<div class=\"t\">\n";
    out += body;
    out += "</div>\n</body>\n</html>\n";
    return out;
}

std::string HtmlIndexHeader(std::string_view boardCp437) {
    std::string out = "<header class=\"h\">\n<h1>";
    if (boardCp437.empty()) {
        out += "The Sko-Ri-V Wall</h1>\n";
    } else {
        AppendHtmlText(out, boardCp437);
        out += "</h1>\n<p>The Sko-Ri-V Wall</p>\n";
    }
    out += "</header>\n";
    return out;
}

std::string HtmlBackLink(std::string_view boardCp437) {
    std::string out = "<nav class=\"h\"><a href=\"index.html\">All walls";
    if (!boardCp437.empty()) {
        out += " of ";
        AppendHtmlText(out, boardCp437);
    }
    out += "</a></nav>\n";
    return out;
}
