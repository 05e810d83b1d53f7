/*
 * Compares two screens field by field, reporting through gtest without throwing. The first
 * differing cell ends the whole comparison, so one shifted row does not flood the output; the
 * later checks each report on their own.
 */
#include "unit/support/same_screen.h"

#include "platform/screen.h"

#include <gtest/gtest.h>

void ExpectSameScreen(const TextScreen& got, const TextScreen& want) {
    for (int r = 0; r < ScreenRows; r++) {
        for (int c = 0; c < ScreenColumns; c++) {
            const ScreenCell& g = got.Cells[r][c];
            const ScreenCell& w = want.Cells[r][c];
            if (g.Char != w.Char || g.Attr != w.Attr) {
                // Positions are printed from 1, so Cells[0][0] is column 1, row 1.
                ADD_FAILURE() << "cell at column " << c + 1 << ", row " << r + 1 << ": "
                              << int(g.Char) << "/" << int(g.Attr) << " instead of " << int(w.Char)
                              << "/" << int(w.Attr);
                return;
            }
        }
        EXPECT_EQ(got.RowDirty[r], want.RowDirty[r]) << "dirty row " << r + 1;
    }
    EXPECT_EQ(got.CursorColumn, want.CursorColumn);
    EXPECT_EQ(got.CursorRow, want.CursorRow);
    EXPECT_EQ(got.TextAttr, want.TextAttr);
    EXPECT_EQ(got.Parser.State, want.Parser.State);
    EXPECT_EQ(got.Parser.Params, want.Parser.Params);
    EXPECT_EQ(got.WrapPending, want.WrapPending);
    EXPECT_EQ(got.Bells, want.Bells);
}
