#pragma once
// Two text screens compared whole, for tests that hold a fast path against its slow twin.
struct TextScreen;

// Every cell, the cursor, the attribute, the driver's state and parameters, the pending wrap,
// the bells and the dirty rows of got equal those of want.
void ExpectSameScreen(const TextScreen& got, const TextScreen& want);
