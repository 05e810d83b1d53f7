#pragma once
// The idle wait's descriptors on Windows. The modules behind the wait (the keyboard's console
// input, the caller's line) hand the wait small integers, as they hand it descriptors on a POSIX
// host; here each names a waitable handle (an event, the console input) registered once.
#include <windows.h>

// The number standing for handle in WaitForDescriptors; the same handle gives the same number.
int WaitableFromHandle(HANDLE handle);
// The handle a number stands for; nullptr for -1 or one never given.
HANDLE WaitableHandle(int waitable);
// Forgets a handle before it is closed; its number is not given again.
void WaitableForget(HANDLE handle);
