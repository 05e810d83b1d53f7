#pragma once
// The sysop's screen as a display's bytes give it one at a time: each byte through the console
// driver, and with the status bar on, rows 1-23 scrolled up whenever the cursor reaches the bar
// (the scroll keeps row 23's colours, blanks its characters and leaves the cursor in its column
// of row 23). Rows 24 and 25, the bar's own, are not drawn here. Header only, so that the fuzz
// targets hold the display to it too.
#include "platform/screen.h"

#include <algorithm>
#include <cstring>
#include <string_view>

inline void WriteOneAtATime(TextScreen& screen, std::string_view bytes, bool statusBar) {
    for (char c : bytes) {
        ScreenWrite(screen, std::string_view(&c, 1));
        if (statusBar && screen.CursorRow > 23) {
            const int column = screen.CursorColumn;
            std::memmove(screen.Cells[0], screen.Cells[1], sizeof screen.Cells[0] * 22);
            for (ScreenCell& cell : screen.Cells[22])
                cell.Char = ' ';
            std::fill(screen.RowDirty, screen.RowDirty + 23, true);
            ScreenMoveCursor(screen, {23, column});
        }
    }
}
