// The table behind the idle wait's numbers on Windows: a handle's number is its place here.
#include "platform/win/waitable.h"

#include <array>

namespace {

constexpr int WaitableCount = 64; // far more than the wait ever watches (the console, a line)
std::array<HANDLE, WaitableCount> Waitables{};
int WaitablesUsed = 0;

} // namespace

int WaitableFromHandle(HANDLE handle) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return -1;
    for (int i = 0; i < WaitablesUsed; ++i) {
        if (Waitables[i] == handle) return i;
    }
    if (WaitablesUsed == WaitableCount) return -1;
    Waitables[WaitablesUsed] = handle;
    return WaitablesUsed++;
}

HANDLE WaitableHandle(int waitable) {
    if (waitable < 0 || waitable >= WaitablesUsed) return nullptr;
    return Waitables[waitable];
}

void WaitableForget(HANDLE handle) {
    for (int i = 0; i < WaitablesUsed; ++i) {
        if (Waitables[i] == handle) Waitables[i] = nullptr;
    }
}
