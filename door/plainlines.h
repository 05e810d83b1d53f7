#pragma once
// Whole plain lines of a file display, taken from the text buffer many at a time: printable
// characters and colour sequences, at most a screen row wide, each ending in CR LF. They go to
// the caller in blocks as large as the driver takes, with the stop-key checks the characters
// would have had, and the sysop's screen ends up as the bytes one at a time would leave it.
#include "platform/screen.h"
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

// What a display keeps of a line: the bytes after these are read and skipped.
constexpr std::size_t DisplayLineWidth = 255;

// The length of a colour sequence (ESC [ digits and semicolons m) at line[i] that ends before
// line[end], or 0. Such an ESC shows as itself, as ESC [2J alone does not, and the sequence
// never moves the cursor, so it may go out inside a run of plain characters.
std::size_t ColourSequence(std::string_view line, std::size_t i, std::size_t end);

// A colour sequence's effect on the console driver's colour, as the driver worked it out once:
// a left-out line's sequences are the same few again and again.
struct ColourEffect {
    uint64_t Key[2] = {}; // the sequence's bytes (SequenceKey)
    uint8_t Before = 0, After = 0;
    uint8_t Length = 0; // 0: unused
    bool operator==(const ColourEffect&) const = default;
};
constexpr std::size_t ColourEffectBytes = 16; // the longest sequence an effect is kept for
constexpr std::size_t ColourEffects = 64;

// What FindPlainLines found, for SendPlainLines, and what the lines left out leave behind.
struct PlainLinesState {
    std::vector<std::size_t> Ends; // where each line FindPlainLines found ends, after its LF
    // Where its text starts, for a line of one colour sequence (or none) and then text only;
    // 0xFFFF for any other line.
    std::vector<uint16_t> TextStarts;
    bool LeavingOut = false;                // lines are being left out (see plainlines.cpp)
    uint8_t Row23Attrs[ScreenColumns] = {}; // row 23's colours under the lines left out
    std::size_t LeftOutBytes = 0;
    ColourEffect Effects[ColourEffects]; // SetColourLeftOut
    bool operator==(const PlainLinesState&) const = default;
};
extern PlainLinesState PlainLines;

// Bytes of the display on the local screen, where they must not scroll into the status bar.
// Only the last of them may take the cursor past row 23 (one character, or a run that ends in
// the line's CR LF), so one look after the write sees what a look after each byte would.
void ShowFileLocally(std::string_view bytes);

// The whole plain lines at the start of buffered that may go out together (none when fewer than
// two qualify): each line's characters are printable or whole colour sequences, no more than
// 255 bytes and 80 columns, and it ends in CR LF; an empty line is one. With the sysop's echo
// on, the local cursor must also stand in the first column of a row clear of the status bar,
// so that each such line takes exactly one row. Their ends are kept for SendPlainLines.
struct PlainLinesFound {
    std::size_t Bytes = 0;
    std::size_t Lines = 0;
};
PlainLinesFound FindPlainLines(std::string_view buffered);

// Shows the lines FindPlainLines found, bytes being exactly them, and returns how many bytes it
// took: all of them, or up to the end of the line in which the carrier was lost, or (stopped
// true) up to the character after which a stop key ended the display, as one at a time.
std::size_t SendPlainLines(std::string_view bytes, bool& stopped);
