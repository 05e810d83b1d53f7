#pragma once
// The door's output one byte at a time, the reference its fast paths are held to. Header only,
// so that the fuzz targets hold the display to it too.
//
//   WriteOneAtATime     the sysop's screen as a display's bytes give it one at a time
//   SendOneAtATime      a run of bytes sent one at a time, each followed by its stop-key check
#include "door/callerinfo.h"
#include "door/com.h"
#include "door/sendrun.h"
#include "platform/screen.h"

#include <algorithm>
#include <cstring>
#include <string_view>

// Each byte through the console driver, and with the status bar on, rows 1-23 scrolled up
// whenever the cursor reaches the bar (the scroll keeps row 23's colours, blanks its characters
// and leaves the cursor in its column of row 23). Rows 24 and 25, the bar's own, are not drawn.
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

// What SendRun must do, the slow way: each byte to the caller (nothing to the line in a local
// call), to the echo, then the check after it; the echo is told to be current before every
// send and every check, as anything may look then. With CarrierLoss::EndsRun the run ends after
// the byte the carrier was lost with, and its check.
inline RunSent SendOneAtATime(std::string_view bytes, StopKeyCheck check, RunEcho& echo,
                              CarrierLoss loss = CarrierLoss::GoesOn) {
    RunSent run;
    while (run.Bytes < bytes.size()) {
        echo.BeforeLook();
        if (!CallerInfo.LocalMode) ComSendByte(uint8_t(bytes[run.Bytes]));
        echo.Show(bytes.substr(run.Bytes++, 1));
        if (loss == CarrierLoss::EndsRun && !CallerInfo.LocalMode && !ComCarrierAfterSend())
            run.CarrierLost = true;
        echo.BeforeLook();
        if (StopKeyTaken(check)) {
            run.Stopped = true;
            break;
        }
        if (run.CarrierLost) break;
    }
    return run;
}
