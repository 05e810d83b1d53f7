// The wall tool's modules in the process: splitting a wall into entries, rewriting the wall
// list, rendering bytes through the ANSI driver into a picture, and the HTML it becomes.
#include "game/wallstore.h"
#include "walltool/wallfiles.h"
#include "walltool/wallrender.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string From = "\x1b[37mFrom: ";

std::string RowText(const WallPicture& p, std::size_t row) {
    std::string t;
    for (const ScreenCell& c : p.Rows.at(row))
        t += char(c.Char);
    return t.substr(0, t.find_last_not_of(' ') + 1);
}

TEST(WallEntries, SplitAtFromLinesWhateverTheLineEnds) {
    struct Case {
        const char* Why;
        std::string Bytes;
        std::size_t Head;
        std::vector<std::string> Froms;
    };
    const std::string e1 = From + "Ann\r\n\x1b[31mhi\r\n\x1b[31m---\r\n";
    const std::string e2 = From + "Bob\r\x1b[32mho\r\x1b[32m---\r";
    const Case cases[] = {
        {"no entries: all head", "Name Created By: Ann\r\n", 22, {}},
        {"head, two entries", "Head\r\n" + e1 + e2, 6, {"Ann", "Bob"}},
        {"CR-only lines still split", e2 + e2, 0, {"Bob", "Bob"}},
        {"From inside a line is text", "x" + From + "Eve\r\n" + e1, 1 + From.size() + 5, {"Ann"}},
        {"last entry without line end", e1 + From + "Cy", 0, {"Ann", "Cy"}},
    };
    for (const Case& c : cases) {
        WallFileView v;
        v.Bytes = c.Bytes;
        SplitEntries(v);
        EXPECT_EQ(v.HeadSize, c.Head) << c.Why;
        ASSERT_EQ(v.Entries.size(), c.Froms.size()) << c.Why;
        std::size_t covered = v.HeadSize;
        for (std::size_t k = 0; k < v.Entries.size(); ++k) {
            EXPECT_EQ(v.Entries[k].From, c.Froms[k]) << c.Why;
            EXPECT_EQ(v.Entries[k].Offset, covered) << c.Why; // entries follow each other
            covered += v.Entries[k].Size;
        }
        EXPECT_EQ(covered, c.Bytes.size()) << c.Why;
    }
}

TEST(WallList, RewriteTouchesOnlyTheWallsLines) {
    struct Case {
        const char* Why;
        std::string List;
        uint8_t Wall;
        std::string NewText;
        std::string Want;
        bool Found;
    };
    const Case cases[] = {
        {"drop", " 2: A Created By: x\r\n 3: B Created By: y\r\n", 3, "", " 2: A Created By: x\r\n",
         true},
        {"replace the first, drop the later", " 3: B\r\n 2: A\r\n 3: old\r\n", 3, " 3: C",
         " 3: C\r\n 2: A\r\n", true},
        {"wall 1 is not wall 10", " 10: T\r\n 1: X\r\n", 1, "", " 10: T\r\n", true},
        {"not there", " 2: A\r\n", 4, " 4: D", " 2: A\r\n", false},
        {"a Ctrl-Z and what follows kept", " 2: A\r\n\x1a 3: hidden\r\n", 3, "",
         " 2: A\r\n\x1a 3: hidden\r\n", false},
        {"other line ends kept", " 2: A\n 3: B\r 4: C", 3, " 3: Z", " 2: A\n 3: Z\r 4: C", true},
        {"last line without end gets one", " 3: B", 3, " 3: Z", " 3: Z\r\n", true},
    };
    for (const Case& c : cases) {
        bool found = false;
        EXPECT_EQ(RewriteWallList(c.List, c.Wall, c.NewText, found), c.Want) << c.Why;
        EXPECT_EQ(found, c.Found) << c.Why;
    }
}

// The door's way and skorwall's over the same lists, whole and a byte at a time: they agree on
// every line but the wall's, and differ only in its line end and in a list without it.
TEST(WallList, DoorAndToolWaysDifferOnlyInTheWallsLine) {
    const auto rewrite = [](WallListWay way, const std::string& list, std::size_t block) {
        WallListFilter f;
        WallListStart(f, 3, " 3: New", way);
        std::string out;
        for (std::size_t p = 0; p < list.size(); p += block)
            WallListFeed(f, std::string_view(list).substr(p, block), out);
        WallListFinish(f, out);
        return out;
    };
    struct Case {
        const char* Why;
        std::string List, Door, Tool;
    };
    const std::string sauce = "\x1aSAUCE00 3: x\r\n\xff";
    const Case cases[] = {
        {"CR LF lines: the same", " 2: A\r\n 3: Old\r\n 4: B\r\n 3: Dup\r\n",
         " 2: A\r\n 3: New\r\n 4: B\r\n", " 2: A\r\n 3: New\r\n 4: B\r\n"},
        {"old line ended CR", " 3: Old\r 4: B\n", " 3: New\r\n 4: B\n", " 3: New\r 4: B\n"},
        {"old line ended LF", " 2: A\r 3: Old\n", " 2: A\r 3: New\r\n", " 2: A\r 3: New\n"},
        {"old line without end before Ctrl-Z: the same", " 3: Old" + sauce, " 3: New\r\n" + sauce,
         " 3: New\r\n" + sauce},
        {"no old line", " 2: A\n 4: B", " 2: A\n 4: B\r\n 3: New\r\n", " 2: A\n 4: B"},
        {"no old line, Ctrl-Z inside a line", " 2: A\r\n 4\x1a: B", " 2: A\r\n 3: New\r\n 4\x1a: B",
         " 2: A\r\n 4\x1a: B"},
        {"no old line, a line of it after Ctrl-Z", " 2: A\r\n" + sauce,
         " 2: A\r\n 3: New\r\n" + sauce, " 2: A\r\n" + sauce},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Why);
        for (std::size_t block : {c.List.size() + 1, std::size_t(1)}) {
            EXPECT_EQ(rewrite(WallListWay::Add, c.List, block), c.Door) << "block " << block;
            EXPECT_EQ(rewrite(WallListWay::Change, c.List, block), c.Tool) << "block " << block;
        }
        bool found = false;
        EXPECT_EQ(RewriteWallList(c.List, 3, " 3: New", found), c.Tool);
    }
}

TEST(WallRender, ColoursCursorMovesAndClearsAsTheTerminalShowsThem) {
    WallPicture p;
    // Bright blue to start; 37 keeps the bright bit (white); 1;5;44 adds blink on blue.
    RenderAnsi(WallStartColour, "ab\x1b[37mc\r\n\x1b[1;5;31;44mX\x1b[0m\r\nrow3\x1b[2A\x1b[5Cq", p);
    ASSERT_EQ(p.Rows.size(), 3u);
    EXPECT_EQ(p.Rows[0][0].Attr, 0x09);
    EXPECT_EQ(p.Rows[0][2].Attr, 0x0F);
    EXPECT_EQ(p.Rows[1][0].Attr, 0x80 | 0x10 | 0x0C);
    EXPECT_EQ(RowText(p, 0), "abc      q"); // two rows up from row 3 column 5, five columns on
    EXPECT_EQ(RowText(p, 2), "row3");

    // A clear of the screen blanks what is still on it; rows already scrolled off stay.
    std::string many;
    for (int k = 1; k <= 30; ++k)
        many += "line " + std::to_string(k) + "\r\n";
    RenderAnsi(WallStartColour, many + "\x1b[2Jtop", p);
    ASSERT_EQ(p.Rows.size(), 6u + 1);
    EXPECT_EQ(RowText(p, 5), "line 6");
    EXPECT_EQ(RowText(p, 6), "top");
}

TEST(WallRender, BadBytesNeverBreakThePicture) {
    WallPicture p;
    RenderAnsi(WallStartColour, std::string(100000, 'x'), p);
    EXPECT_EQ(p.Rows.size(), 1250u);
    EXPECT_FALSE(p.Cut);

    // An endless sequence swallows its parameters and the text after it shows.
    RenderAnsi(WallStartColour, "\x1b[" + std::string(50000, '1') + "mok", p);
    ASSERT_EQ(p.Rows.size(), 1u);
    EXPECT_EQ(RowText(p, 0), "ok");

    // A Ctrl-Z ends the text as the door's display reads it.
    RenderAnsi(WallStartColour, "seen\x1a not seen", p);
    ASSERT_EQ(p.Rows.size(), 1u);
    EXPECT_EQ(RowText(p, 0), "seen");

    // Every byte value: the picture is made and every glyph is escaped text in the HTML.
    std::string all;
    for (int b = 0; b < 256; ++b)
        if (b != 26) all += char(b);
    RenderAnsi(WallStartColour, all, p);
    const std::string html = PictureToHtml(p, {});
    for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
        const std::string tag = html.substr(at, 6);
        EXPECT_TRUE(tag == "<span " || tag == "</span" || tag == "<div c" || tag == "</div>")
            << "markup from the wall at " << at << ": " << html.substr(at, 20);
    }
    EXPECT_EQ(html.find('\x1b'), std::string::npos);

    // Endless text is cut at the picture's limit and says so.
    RenderAnsi(WallStartColour, std::string(2 * MaxPictureRows, '\n'), p);
    EXPECT_TRUE(p.Cut);
    EXPECT_LE(p.Rows.size(), MaxPictureRows);
    EXPECT_GE(p.BytesShown, MaxPictureRows);
    EXPECT_LT(p.BytesShown, 2 * MaxPictureRows);
}

TEST(WallHtml, TextIsEscapedAndThePageRunsNothing) {
    std::string out;
    AppendHtmlText(out, "<script>\"a\"&'b'\x1b\xdb");
    EXPECT_EQ(out, "&lt;script&gt;&quot;a&quot;&amp;&#39;b&#39;\xe2\x86\x90\xe2\x96\x88");

    WallPicture p;
    RenderAnsi(ListStartColour, " 2: <script>alert(1)</script> Created By: x\r\n", p);
    // The board's name is the sysop's text, in the index's heading and the way back.
    for (const std::string& header :
         {HtmlIndexHeader("<b>\"><script>"), HtmlBackLink("<b>\"><script>")}) {
        const std::string page =
            HtmlPage("<b>t</b>", "\"><script>", header, PictureToHtml(p, {"wall2.html"}));
        EXPECT_EQ(page.find("<script"), std::string::npos) << header;
        EXPECT_EQ(page.find("<b>"), std::string::npos) << header;
        EXPECT_NE(page.find("&lt;b&gt;&quot;&gt;&lt;script&gt;"), std::string::npos) << header;
    }
    const std::string page = HtmlPage("t", "", HtmlBackLink(""), PictureToHtml(p, {"wall2.html"}));
    // A phone lays the page out at its own width, which the wall is scaled to.
    EXPECT_NE(page.find("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"),
              std::string::npos);
    EXPECT_NE(page.find("default-src 'none'"), std::string::npos);
    EXPECT_NE(page.find("<a class=\"r\" href=\"wall2.html\">"), std::string::npos);
}

} // namespace
