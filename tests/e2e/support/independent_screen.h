#pragma once
// A second reading of the screens by a terminal emulator that is not ours: pyte (Debian's
// python3-pyte, through pyte_screen.py next to this file) is fed the same bytes as the harness's
// TextScreen, so that a cursor or colour fault in our console ANSI driver shows end to end.
//
//     TextScreen view;
//     ASSERT_TRUE(AgreesOnAnIndependentTerminal(p, ScreenSide::Caller, view));
//     EXPECT_EQ(ScreenRowText(view, 22).substr(0, 18), "Enter your choice:");
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "e2e/support/harness.h"
#include "platform/screen.h"

enum class StreamEncoding { Cp437, Utf8 };
enum class ScreenSide { Sysop, Caller };

// pyte's 80x25 screen after bytes: the cells (CP437 code, PC attribute) and the cursor. pyte keeps
// no blinking, so the blink bit is always clear. False, with the reason, when pyte cannot run.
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
