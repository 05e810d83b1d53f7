#pragma once
// What the soak run reads back from the wall directory once every door has ended: the wall files
// entry by entry and the wall list, each line checked against the layout the door writes.
//
//   entry lines     SoakLineTag, ParseLineTag: every text line a soak caller types begins with
//                   its caller number, entry number and line number
//   escapes         StripAnsi: what a caller's stream reads as text
//   wall files      ParseWallFile: header or banner, then whole entries
//   wall list       ParseWallList: " N: name Created By: creator" lines
//
// Header-only: the soak program is its one user.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// One entry: as a caller typed and saved it, or as found in a wall file.
struct SoakEntry {
    int Caller = 0;                 // the caller's number (1..); from every line's tag
    int Number = 0;                 // the caller's own running number of the entry
    int Wall = 0;                   // 1..10 (10 is the file Wall0)
    char Digit = '7';               // the paint's SGR digit, '1'..'7'
    std::string From;               // the signature: a handle or the caller's name
    std::vector<std::string> Lines; // the text lines as typed, line 1 first
};

// ---- Entry lines -----------------------------------------------------------------------------

// "c07 e0012 l03 ": the start of line 3 of caller 7's entry 12.
inline std::string SoakLineTag(int caller, int number, int line) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "c%02d e%04d l%02d ", caller, number, line);
    return tag;
}

// Reads the tag at the start of a text line; false when the line does not start with one.
inline bool ParseLineTag(std::string_view text, int& caller, int& number, int& line) {
    auto digits = [&](std::size_t at, std::size_t count, int& value) {
        if (text.size() < at + count) return false;
        value = 0;
        for (std::size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    return text.size() >= 14 && text[0] == 'c' && digits(1, 2, caller) && text[3] == ' ' &&
           text[4] == 'e' && digits(5, 4, number) && text[9] == ' ' && text[10] == 'l' &&
           digits(11, 2, line) && text[13] == ' ';
}

// ---- Escapes ---------------------------------------------------------------------------------

// The bytes without their CSI sequences (ESC [ parameters final-letter) and without a lone ESC.
inline std::string StripAnsi(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\x1b') {
            out += bytes[i];
            continue;
        }
        if (i + 1 < bytes.size() && bytes[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < bytes.size() && !((bytes[j] >= '@' && bytes[j] <= '~') && bytes[j] != '['))
                ++j;
            i = j; // the final letter, or the end
        }
    }
    return out;
}

// Splits at CR LF. complete tells whether the text ended with a line end (the last piece is
// then not returned as a line).
inline std::vector<std::string> SplitCrLf(std::string_view bytes, bool& complete) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = bytes.find("\r\n", start);
        if (end == std::string_view::npos) break;
        lines.emplace_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    complete = start == bytes.size();
    if (!complete) lines.emplace_back(bytes.substr(start));
    return lines;
}

// ---- Wall files ------------------------------------------------------------------------------

inline std::string SoakSgr(char digit) {
    return std::string("\x1b[3") + digit + "m";
}

// The three banner lines a wall file gets from its first entry when that entry created it.
inline std::string SoakBanner(char digit) {
    const char line2 = digit == '3' ? '3' : '7';
    const char line3 = digit == '4' || digit == '6' ? '2' : digit;
    return SoakSgr('3') + "_-_-_-_-_-_-_-_-_\r\n" + SoakSgr(line2) + "The Sko-Ri-V Wall\r\n" +
           SoakSgr(line3) + "-_-_-_-_-_-_-_-_-\r\n";
}

struct SoakWallFile {
    int Wall = 0;                    // 1..10
    std::string Header;              // a created wall's first line; empty for a banner wall
    bool Banner = false;             // the file starts with the three banner lines
    std::vector<SoakEntry> Entries;  // in file order
    std::vector<std::string> Faults; // every departure from the layout, described
};

// Reads a wall file: a created wall starts with its header line (no escape sequence in it), any
// other with the banner; then entries, each a white From line, one to ten lines in one paint and
// a separator of 52 hyphens in that paint, every line ended by CR LF. Lines of a caller's entry
// must carry its tag, numbered 1, 2, ... in order.
inline SoakWallFile ParseWallFile(int wall, std::string_view bytes, bool created) {
    SoakWallFile f;
    f.Wall = wall;
    auto fault = [&](std::size_t line, const std::string& what) {
        f.Faults.push_back("wall " + std::to_string(wall) + " line " + std::to_string(line + 1) +
                           ": " + what);
    };
    bool complete = false;
    std::vector<std::string> lines = SplitCrLf(bytes, complete);
    if (!complete) fault(lines.size() - 1, "the file does not end with CR LF");
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find_first_of("\r\n") != std::string::npos)
            fault(i, "a lone CR or LF inside the line");

    std::size_t at = 0;
    if (created) {
        if (lines.empty() || lines[0].find('\x1b') != std::string::npos) {
            fault(0, "a created wall without its header line");
        } else {
            f.Header = lines[0];
            at = 1;
        }
    } else {
        f.Banner = lines.size() >= 3 && lines[0].rfind("\x1b[33m_-_", 0) == 0;
        if (!f.Banner)
            fault(0, "the banner is missing");
        else
            at = 3;
    }

    const std::string from = "\x1b[37mFrom: ";
    const std::string separator(52, '-');
    while (at < lines.size()) {
        const std::size_t start = at;
        if (lines[at].rfind(from, 0) != 0) {
            fault(at, "expected a From line, found \"" + StripAnsi(lines[at]) + "\"");
            ++at;
            continue;
        }
        SoakEntry e;
        e.Wall = wall;
        e.From = lines[at].substr(from.size());
        ++at;
        bool closed = false, broken = false;
        while (at < lines.size() && !closed) {
            const std::string& l = lines[at];
            if (l.rfind(from, 0) == 0) {
                // The next From line before this entry's separator: entries ran into each other.
                // (A white text line never reads "From: ": every soak line starts with its tag.)
                break;
            }
            if (l.size() < 5 || l.compare(0, 3, "\x1b[3") != 0 || l[3] < '1' || l[3] > '7' ||
                l[4] != 'm') {
                fault(at, "a line without a paint sequence: \"" + StripAnsi(l) + "\"");
                broken = true;
                ++at;
                continue;
            }
            if (at == start + 1) e.Digit = l[3];
            if (l[3] != e.Digit) {
                fault(at, std::string("paint ") + l[3] + " inside an entry painted " + e.Digit);
                broken = true;
            }
            std::string text = l.substr(5);
            if (text == separator) {
                closed = true;
            } else {
                e.Lines.push_back(text);
            }
            ++at;
        }
        if (!closed) {
            fault(start, "the entry has no separator");
            broken = true;
        }
        if (e.Lines.empty() || e.Lines.size() > 10) {
            fault(start, "an entry of " + std::to_string(e.Lines.size()) + " lines");
            broken = true;
        }
        for (std::size_t k = 0; k < e.Lines.size(); ++k) {
            int caller = 0, number = 0, line = 0;
            if (!ParseLineTag(e.Lines[k], caller, number, line)) {
                fault(start + 1 + k, "a line without a caller's tag: \"" + e.Lines[k] + "\"");
                broken = true;
                continue;
            }
            if (k == 0) {
                e.Caller = caller;
                e.Number = number;
            }
            if (caller != e.Caller || number != e.Number || line != int(k) + 1) {
                fault(start + 1 + k, "line of another entry inside caller " +
                                         std::to_string(e.Caller) + "'s entry " +
                                         std::to_string(e.Number));
                broken = true;
            }
        }
        if (!broken) f.Entries.push_back(std::move(e));
    }
    return f;
}

// ---- The wall list ---------------------------------------------------------------------------

struct SoakListLine {
    int Wall = 0;        // the number shown, 2..10
    std::string Name;    // the wall's name
    std::string Creator; // after " Created By: "
    std::string Text;    // the whole line: name, " Created By: ", creator
};

// Reads " N: name Created By: creator" lines ended by CR LF; anything else is a fault.
inline std::vector<SoakListLine> ParseWallList(std::string_view bytes,
                                               std::vector<std::string>& faults) {
    std::vector<SoakListLine> list;
    bool complete = false;
    std::vector<std::string> lines = SplitCrLf(bytes, complete);
    if (!complete) faults.push_back("the wall list does not end with CR LF");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& l = lines[i];
        SoakListLine entry;
        std::size_t colon = l.find(": ");
        std::size_t by = l.find(" Created By: ");
        bool ok = l.size() > 1 && l[0] == ' ' && colon != std::string::npos && colon > 1 &&
                  colon <= 3 && by != std::string::npos && by > colon;
        for (std::size_t k = 1; ok && k < colon; ++k)
            ok = l[k] >= '0' && l[k] <= '9';
        if (!ok) {
            faults.push_back("wall list line " + std::to_string(i + 1) + " is not a wall: \"" + l +
                             "\"");
            continue;
        }
        entry.Wall = std::stoi(l.substr(1, colon - 1));
        entry.Text = l.substr(colon + 2);
        entry.Name = l.substr(colon + 2, by - colon - 2);
        entry.Creator = l.substr(by + 13);
        list.push_back(entry);
    }
    return list;
}
