// The caller's character set on its own: names, the strict UTF-8 decoder, the utf8 translation
// both ways, and the parsing of the terminal's cursor answers.
#include <gtest/gtest.h>

#include <string>

#include "platform/charset.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

namespace {

// The bytes a UTF-8 terminal receives for what the door writes, fed one byte at a time.
std::string Out(std::string_view doorBytes) {
    Utf8Output o;
    std::string line;
    for (char c : doorBytes) {
        uint8_t buf[Utf8OutputMax];
        std::size_t n = Utf8OutputByte(o, uint8_t(c), buf);
        EXPECT_LE(n, Utf8OutputMax);
        line.append(reinterpret_cast<char*>(buf), n);
    }
    return line;
}

// The keys the door gets for what a UTF-8 caller sends.
std::string In(std::string_view lineBytes) {
    Utf8Decoder d;
    std::string keys;
    for (char c : lineBytes) {
        int key = Utf8InputByte(d, uint8_t(c));
        if (key >= 0) keys += char(key);
    }
    return keys;
}

TEST(Charset, Names) {
    struct Case {
        const char* Name;
        bool Known;
        LineCharset Charset;
    } cases[] = {
        {"cp437", true, LineCharset::Cp437},  {"CP437", true, LineCharset::Cp437},
        {"utf8", true, LineCharset::Utf8},    {"UTF-8", true, LineCharset::Utf8},
        {"auto", true, LineCharset::Auto},    {"", false, LineCharset::Cp437},
        {"utf", false, LineCharset::Cp437},   {"latin1", false, LineCharset::Cp437},
        {"auto ", false, LineCharset::Cp437},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        LineCharset got = LineCharset::Cp437;
        EXPECT_EQ(CharsetFromName(c.Name, &got), c.Known);
        EXPECT_EQ(got, c.Charset);
        if (c.Known) {
            LineCharset back;
            EXPECT_TRUE(CharsetFromName(CharsetName(got), &back));
            EXPECT_EQ(back, got);
        }
    }
}

TEST(Charset, AutoWithItsWait) {
    struct Case {
        const char* Setting;
        bool Known;
        LineCharset Charset;
        unsigned ProbeMs;
    } cases[] = {
        {"auto:1200", true, LineCharset::Auto, 1200},
        {"AUTO:1", true, LineCharset::Auto, 1},
        {"auto:10000", true, LineCharset::Auto, 10000},
        {"utf8", true, LineCharset::Utf8, 0},
        {"auto", true, LineCharset::Auto, 0},
        {"auto:0", false, LineCharset::Cp437, 0},
        {"auto:10001", false, LineCharset::Cp437, 0},
        {"auto:", false, LineCharset::Cp437, 0},
        {"auto:5s", false, LineCharset::Cp437, 0},
        {"auto:-5", false, LineCharset::Cp437, 0},
        {"utf8:500", false, LineCharset::Cp437, 0},
        {"auto:99999999", false, LineCharset::Cp437, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Setting);
        LineCharset got = LineCharset::Cp437;
        unsigned ms = 77;
        EXPECT_EQ(CharsetFromSetting(c.Setting, &got, &ms), c.Known);
        EXPECT_EQ(got, c.Charset);
        if (c.Known) {
            EXPECT_EQ(ms, c.ProbeMs);
        }
    }
}

TEST(Utf8Decoder, StrictAndNothingAfterABrokenCharacterIsLost) {
    struct Case {
        std::string Bytes;
        std::u32string CodePoints; // every complete character, in order
    } cases[] = {
        {"a\xc3\xa9\xe2\x95\x94\xf0\x9f\x98\x80", U"a\u00e9\u2554\U0001F600"},
        {"\xc0\xaf", U""},                 // overlong '/'
        {"\xe0\x80\xaf", U""},             // overlong in three bytes
        {"\xf0\x80\x80\xaf", U""},         // and in four
        {"\xed\xa0\x80", U""},             // a surrogate
        {"\xf4\x90\x80\x80", U""},         // above 10FFFFh
        {"\xf5\x80\x80\x80\xff\xfe", U""}, // bytes that start nothing
        {"\x80\xbf"
         "b",
         U"b"}, // stray continuation bytes
        {"\xe2\x95"
         "c",
         U"c"},                          // broken off by ASCII
        {"\xe2\x95\xc3\xa9", U"\u00e9"}, // broken off by a new character
        {"\xf0\x9f\x98", U""},           // truncated at the end
        // Each length's smallest character and the overlong just below it; the largest
        // character and the ones beside the surrogates.
        {"\xc1\xbf", U""},                   // 7Fh in two bytes (C1h leads nothing)
        {"\xc2\x80", U"\u0080"},             // the smallest in two
        {"\xe0\x9f\xbf", U""},               // 7FFh in three bytes
        {"\xe0\xa0\x80", U"\u0800"},         // the smallest in three
        {"\xf0\x8f\xbf\xbf", U""},           // FFFFh in four bytes
        {"\xf0\x90\x80\x80", U"\U00010000"}, // the smallest in four
        {"\xf4\x8f\xbf\xbf", U"\U0010FFFF"}, // the largest
        {"\xed\x9f\xbf\xee\x80\x80", U"\uD7FF\uE000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Bytes));
        Utf8Decoder d;
        std::u32string got;
        for (char ch : c.Bytes) {
            int32_t cp = Utf8Feed(d, uint8_t(ch));
            if (cp >= 0) got += char32_t(cp);
        }
        EXPECT_EQ(got, c.CodePoints);
    }
}

TEST(Utf8Decoder, TheKeyboardAndTheScreenReaderDecodeAlike) {
    // One decoder: bytes the line refuses give the keyboard no key and the screen no cell.
    const std::string junk = "\xc0\xaf\xed\xa0\x80\xe2\x95";
    KeyDecoder k;
    std::string keys;
    for (char c : junk + "\xe2\x95\x94x")
        KeyDecoderFeed(k, uint8_t(c), keys, nullptr);
    EXPECT_EQ(keys, "\xc9x");
    TextScreen s;
    ScreenReset(s);
    s.DecodeUtf8 = true;
    ScreenWrite(s, junk + "\xe2\x95\x94x");
    EXPECT_EQ(ScreenRowText(s, 1).substr(0, 3), "\xc9x ");
}

TEST(Utf8Output, GlyphsGoOutAsUnicodeAndTheTerminalsControlsPass) {
    struct Case {
        std::string Door, Line;
    } cases[] = {
        {"Hello, 123 ~", "Hello, 123 ~"},
        {"\xc9\xcd\xbb", "\u2554\u2550\u2557"}, // ╔═╗
        {"\xb0\xb1\xb2\xdb", "\u2591\u2592\u2593\u2588"},
        {"\x1e\x1f", "\u25b2\u25bc"}, // the title's band
        {"\x01\x0b\x0e\x1a\x7f", "\u263a\u2642\u266b\u2192\u2302"},
        {"\x82\xe1\xff", "\u00e9\u00df\u00a0"},
        {std::string("\0\r\n\b\a\t", 6), std::string("\0\r\n\b\a\t", 6)},
        {"\x0c", "\x1b[2J\x1b[H"}, // form feed: the clear screen
        {"\x1b[0;1;37;40m\xdb", "\x1b[0;1;37;40m\u2588"},
        {"\x1b[2J", "\x1b[2J\x1b[H"},
        {"\x1b[12J\x1b[22J\x1b[J\x1b[2K", "\x1b[12J\x1b[22J\x1b[J\x1b[2K"},
        {"\x1b[18;25H\x1b[K\x1b[s\x1b[u", "\x1b[18;25H\x1b[K\x1b[s\x1b[u"},
        {"\x1b"
         "7\x1b"
         "8\x1b"
         "c",
         "\x1b"
         "7\x1b"
         "8\x1b"
         "c"}, // two-byte escapes
        // A control or a high byte ends a sequence and is a character of its own.
        {"\x1b[1\x1e"
         "A",
         "\x1b[1\u25b2A"},
        {"\x1b[\xc4m", "\x1b[\u2500m"},
        {"\x1b\x1b[5m\x0c", "\x1b\x1b[5m\x1b[2J\x1b[H"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Door));
        EXPECT_EQ(Out(c.Door), c.Line);
    }
}

TEST(Utf8Output, EveryByteIsItsScreenGlyphOrPassesAsIs) {
    // Outside a sequence, every byte either passes or is the UTF-8 of the glyph the local screen
    // shows for it; read back through the screen's decoder it is the same CP437 byte.
    for (int b = 1; b < 256; b++) {
        if (b == 0x1B || b == 0x0C) continue;
        std::string line = Out(std::string(1, char(b)));
        bool control = b == 7 || b == 8 || b == 9 || b == 10 || b == 13;
        if (control || (b >= 0x20 && b < 0x7F)) {
            EXPECT_EQ(line, std::string(1, char(b))) << b;
            continue;
        }
        EXPECT_GE(line.size(), 2u) << b;
        TextScreen s;
        ScreenReset(s);
        s.DecodeUtf8 = true;
        ScreenWrite(s, line);
        EXPECT_EQ(uint8_t(ScreenRowText(s, 1)[0]), b) << b;
        EXPECT_EQ(s.CursorColumn, 2) << b;
    }
}

TEST(Utf8Input, UnicodeKeysBecomeCp437WhatItLacksOneKeyForThatAndJunkNoKey) {
    struct Case {
        std::string Line, Keys;
    } cases[] = {
        {"wQ\r\x1b[A\x7f", "wQ\r\x1b[A\x7f"},
        {"\xc3\xa9\xc3\x87\xc2\xa3\xe2\x96\x88", "\x82\x80\x9c\xdb"},
        {"\xce\xb2", "\xe1"},                     // beta typed for the sharp s
        {"\xe2\x82\xac", "\xff"},                 // the euro sign: no CP437 character
        {"\xe2\x98\xba\xe2\x96\xb2", "\xff\xff"}, // pictures of control codes are no Ctrl keys
        {"\xf0\x9f\x98\x80", "\xff"},             // an emoji
        {"\xe4\xb8\xad", "\xff"},                 // CJK
        {"e\xcc\x81", "e\xff"},                   // a combining accent is no character of its own
        {"\xc2\x85", "\xff"},                     // a C1 control
        {"\xc0\x8d\xe0\x80\x8d", ""},             // an overlong CR is no CR
        {"\xc3", ""},                             // truncated
        {"\xc3y\xe2\x96z\x80\xbf", "yz"},         // broken: the ASCII after it stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Line));
        EXPECT_EQ(In(c.Line), c.Keys);
    }
    // A flood of multi-byte characters: one key each, in order.
    std::string flood, keys;
    for (int i = 0; i < 20000; i++) {
        flood += "\xe2\x95\x94\xc3\xa9";
        keys += "\xc9\x82";
    }
    EXPECT_EQ(In(flood), keys);
}

// What CallerEscapesTake leaves of the bytes, fed in pieces of the given size.
std::string Take(CallerEscapes& e, CursorAnswers* a, std::string bytes, std::size_t piece) {
    std::string kept;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        const std::string part = bytes.substr(at, piece);
        std::string out(part.size() + 1, '\0');
        out.resize(CallerEscapesTake(e, a, reinterpret_cast<const uint8_t*>(part.data()),
                                     part.size(), reinterpret_cast<uint8_t*>(out.data())));
        kept += out;
    }
    return kept;
}

TEST(CursorAnswers, TakenOutAtEverySplitAndReadForTheCharset) {
    struct Case {
        const char* Name;
        std::string Bytes, Kept;
        LineCharset Charset;
        int Got;
    } cases[] = {
        {"utf8", "\x1b[5;1R\x1b[5;2R", "", LineCharset::Utf8, 2},
        {"cp437", "\x1b[5;1R\x1b[5;3R", "", LineCharset::Cp437, 2},
        {"wrapped", "\x1b[5;1R\x1b[6;2R", "", LineCharset::Cp437, 2},
        {"typed around, a cursor key among",
         "n\x1b[1;1R"
         "y\x1b[A\x1b[1;2R"
         "q",
         "nyq", LineCharset::Utf8, 2},
        {"one answer", "\x1b[1;1R", "", LineCharset::Cp437, 1},
        {"a third is no answer", "\x1b[1;1R\x1b[2;1R\x1b[2;2R", "", LineCharset::Cp437, 2},
        {"junk", "\x1b[;R\x1b[1;2;3R\x1b[99999;1R\x1b[1:1R\x1b[0;5R\x1b[?1;2c\x1bOR", "",
         LineCharset::Cp437, 0},
        {"endless",
         "\x1b[" + std::string(500, '7') +
             "R"
             "k",
         "k", LineCharset::Cp437, 0},
        {"broken by a control",
         "\x1b[1;\r"
         "a\x1b[2;1R",
         "\ra", LineCharset::Cp437, 1},
        {"an ESC that starts none is a key", "\x1bZ\x1b\x1b[3;1R", "\x1bZ\x1b", LineCharset::Cp437,
         1},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(5), c.Bytes.size()}) {
            SCOPED_TRACE(std::string(c.Name) + " in pieces of " + std::to_string(piece));
            CallerEscapes e;
            CursorAnswers a;
            EXPECT_EQ(Take(e, &a, c.Bytes, piece), c.Kept);
            EXPECT_EQ(a.Got, c.Got);
            EXPECT_EQ(CursorAnswersCharset(a), c.Charset);
            EXPECT_FALSE(CallerEscapesPending(e));
        }
    }
    // Not looked for, answers are taken out all the same, and not kept.
    CallerEscapes e;
    EXPECT_EQ(Take(e, nullptr, "a\x1b[1;1Rb", 3), "ab");
}

} // namespace
