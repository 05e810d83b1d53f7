// The local screen as text.
#include "unit/support/screen_text.h"

#include "platform/screen.h"

// Reads LocalScreen back for the tests, with rows and columns counted from 1. ScreenText,
// ScreenShows and CharAt go through Row, so ScreenShows does not find a text that runs over a
// row's end.
std::string Row(int row) {
    return ScreenRowText(LocalScreen, row);
}

std::string ScreenText() {
    std::string all;
    for (int r = 1; r <= ScreenRows; r++)
        all += Row(r) + "\n";
    return all;
}

bool ScreenShows(std::string_view text) {
    for (int r = 1; r <= ScreenRows; r++)
        if (Row(r).find(text) != std::string::npos) return true;
    return false;
}

uint8_t CharAt(ScreenPosition at) {
    return uint8_t(Row(at.Row)[std::size_t(at.Column - 1)]);
}

uint8_t AttrAt(ScreenPosition at) {
    return ScreenAttrAt(LocalScreen, at);
}
