// The console's control events as the door's end signals, the handler called as the console
// calls it, on a thread of its own: the flags of the end it stands for are set, the idle wait's
// keyboard handle wakes, and the next key check ends the door as the signal does on a POSIX host.
// For the ends after which the system kills the process, the handler holds on, so the main
// thread has its time for the exit chain.
#include <gtest/gtest.h>

#include <windows.h>

#include <csignal>

#include "platform/console.h"
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/win/ctrlevents.h"
#include "platform/win/waitable.h"

namespace {

struct ControlEvents : ::testing::Test {
    void SetUp() override {
        ClearSignalFlags();
        KeyboardUseScript();
        ConsoleUseMemory();
        ScreenReset(LocalScreen);
    }
    void TearDown() override {
        ClearSignalFlags();
        KeyboardUseScript();
    }
};

DWORD WINAPI RaiseEvent(void* event) {
    return OnConsoleControl(DWORD(reinterpret_cast<uintptr_t>(event)));
}

TEST_F(ControlEvents, EachEventIsItsSignalAndWakesTheWait) {
    struct Case {
        DWORD Event;
        int Signal;
        bool Hangup;  // the line is gone
        bool Break;   // the next key check halts with 255
        bool HoldsOn; // the handler waits for the main thread before it returns
    } cases[] = {
        {CTRL_C_EVENT, SIGINT, false, true, false},
        {CTRL_BREAK_EVENT, SIGINT, false, true, false},
        {CTRL_CLOSE_EVENT, HangupSignalNumber, true, false, true},
        {CTRL_LOGOFF_EVENT, SIGTERM, false, true, true},
        {CTRL_SHUTDOWN_EVENT, SIGTERM, false, true, true},
    };
    for (const Case& c : cases) {
        SetUp();
        const HANDLE wait = WaitableHandle(KeyboardWaitFd());
        ASSERT_NE(wait, nullptr);
        ASSERT_EQ(WaitForSingleObject(wait, 0), WAIT_TIMEOUT) << c.Event;
        const HANDLE handler = CreateThread(
            nullptr, 0, RaiseEvent, reinterpret_cast<void*>(uintptr_t(c.Event)), 0, nullptr);
        ASSERT_NE(handler, nullptr);
        EXPECT_EQ(WaitForSingleObject(wait, 2000), WAIT_OBJECT_0) << c.Event << ": no wake";
        EXPECT_EQ(PendingSignal, c.Signal) << c.Event;
        EXPECT_EQ(HangupSignalled(), c.Hangup) << c.Event;
        EXPECT_EQ(KeyboardHasBufferedKeys(), c.Break) << c.Event;
        // The main thread's exit chain would run now; the handler is still waiting for it.
        EXPECT_EQ(WaitForSingleObject(handler, 500), c.HoldsOn ? WAIT_TIMEOUT : WAIT_OBJECT_0)
            << c.Event;
        ASSERT_EQ(WaitForSingleObject(handler, CloseGraceMilliseconds + 2000), WAIT_OBJECT_0);
        DWORD answer = 0;
        GetExitCodeThread(handler, &answer);
        EXPECT_EQ(answer, DWORD(TRUE)) << c.Event << ": the event must not reach the default end";
        CloseHandle(handler);
        const int code = RunProgram([] { LocalKeyPressed(); });
        EXPECT_EQ(code, c.Break ? 255 : 0) << c.Event;
        EXPECT_EQ(ScreenRowText(LocalScreen, 1).starts_with("^C"), c.Break) << c.Event;
    }
}

TEST_F(ControlEvents, AnEventNotForTheDoorIsLeftToOthers) {
    EXPECT_FALSE(OnConsoleControl(7)); // no event of the console's
    EXPECT_EQ(PendingSignal, 0);
}

// A keyboard with nothing more to come (its pipe ended) sleeps until an end signal: Ctrl-C from
// the console's thread wakes it, and the door ends as by Ctrl-Break.
TEST_F(ControlEvents, CtrlCWakesAKeyboardThatSleepsForever) {
    const HANDLE savedInput = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    CloseHandle(writeEnd);
    SetStdHandle(STD_INPUT_HANDLE, readEnd);
    KeyboardStart(false);
    static int code = -1;
    const HANDLE door = CreateThread(
        nullptr, 0,
        [](void*) -> DWORD {
            code = RunProgram([] { LocalReadKey(); });
            return 0;
        },
        nullptr, 0, nullptr);
    ASSERT_NE(door, nullptr);
    EXPECT_EQ(WaitForSingleObject(door, 300), WAIT_TIMEOUT) << "no sleep at the pipe's end";
    EXPECT_TRUE(OnConsoleControl(CTRL_C_EVENT));
    const DWORD woke = WaitForSingleObject(door, 5000);
    EXPECT_EQ(woke, WAIT_OBJECT_0) << "Ctrl-C did not wake the keyboard";
    if (woke != WAIT_OBJECT_0) TerminateThread(door, 0);
    CloseHandle(door);
    EXPECT_EQ(code, 255);
    SetStdHandle(STD_INPUT_HANDLE, savedInput);
    CloseHandle(readEnd);
}

} // namespace
