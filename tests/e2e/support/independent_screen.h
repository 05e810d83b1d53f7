#pragma once
// A second reading of the screens by a terminal emulator that is not ours: pyte (Debian's
// python3-pyte, through pyte_screen.py next to this file) is fed the same bytes as the harness's
// TextScreen, so that a cursor or colour fault in our console ANSI driver shows end to end. Every
// end-to-end test that asks what a terminal shows reads it here.
//
//     TextScreen view;
//     ASSERT_TRUE(AgreesOnAnIndependentTerminal(p, ScreenSide::Caller, view));
//     EXPECT_EQ(ScreenRowText(view, 22).substr(0, 18), "Enter your choice:");
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "e2e/support/harness.h"
#include "platform/screen.h"

enum class StreamEncoding { Cp437, Utf8 };
enum class ScreenSide { Sysop, Caller };

// A cell's colours as pyte keeps them: "black" ... "white", or "default" where none was set.
struct PyteColours {
    std::string Fg, Bg;
    bool Bold = false;
};

// Everything pyte shows after the bytes, on a screen of 80 columns and Rows rows.
struct PyteView {
    int Rows = ScreenRows;
    TextScreen Cells;                 // CP437 code and PC attribute, the cursor; 25 rows only
    std::string NotCp437;             // the first cell whose character CP437 lacks, or ""
    std::vector<std::string> Text;    // the rows as UTF-8 text
    std::vector<std::string> Colours; // the rows' colours: "fg/bg/bold" a cell, space between

    bool Shows(std::string_view utf8) const; // some row holds the text
    PyteColours ColoursAt(int column, int row) const;
    std::string Dump() const; // the text rows, between bars
};

// pyte's screen after bytes. False, with the reason, when pyte cannot run or its answer is not
// whole.
bool ReadWithPyte(std::string_view bytes, StreamEncoding encoding, PyteView& out,
                  std::string& error, int rows = ScreenRows);

// pyte's 80x25 screen after bytes: the cells (CP437 code, PC attribute) and the cursor. pyte keeps
// no blinking, so the blink bit is always clear. False, with the reason, when pyte cannot run or
// shows a character CP437 lacks.
bool ReadWithPyte(std::string_view bytes, StreamEncoding encoding, TextScreen& out,
                  std::string& error);

// Where two screens differ: characters (NUL shows as a blank), attributes without the blink bit
// (only the background of a blank), and the cursor; at most a dozen cells are listed. Empty when
// they agree.
std::string ScreenDifferences(const TextScreen& ours, const TextScreen& theirs);

// Reads everything one side has received with pyte into view and succeeds when it agrees with
// our own screen of that side cell by cell. The sysop's pseudo-terminal is read as UTF-8, the
// sysop's pipe and the caller's line as CP437.
::testing::AssertionResult AgreesOnAnIndependentTerminal(const DoorProcess& p, ScreenSide side,
                                                         TextScreen& view);
