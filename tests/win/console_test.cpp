// The presentation of the local screen on Windows when standard output is no console: a pipe or a
// file gets the raw local stream, byte for byte as on a POSIX host. Standard output and standard
// error are swapped for the length of a test.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/console.h"
#include "platform/screen.h"

namespace {

// What a pipe holds right now, without waiting for more.
std::string ReadAvailable(HANDLE pipe) {
    std::string bytes;
    for (;;) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0)
            return bytes;
        char buf[65536];
        DWORD n = 0;
        if (!ReadFile(pipe, buf, std::min<DWORD>(waiting, sizeof buf), &n, nullptr)) return bytes;
        bytes.append(buf, n);
    }
}

// The local stream of a screen: colours, CP437 box and shade characters, a bell, CR LF, a lone
// LF, Ctrl-Z and 0xFF, which a text-mode write would change.
const std::string Stream = "\x1b[2J\x1b[0;1;33;40mYellow \xb0\xdb\x07\r\n\x0c"
                           "lone\nend\x1a";

struct StandardOutput : ::testing::Test {
    HANDLE savedOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE savedError = GetStdHandle(STD_ERROR_HANDLE);
    HANDLE readEnd = nullptr, writeEnd = nullptr;     // standard output's pipe
    HANDLE errorRead = nullptr, errorWrite = nullptr; // standard error's
    void SetUp() override {
        ScreenReset(LocalScreen);
        ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 1 << 16));
        ASSERT_TRUE(CreatePipe(&errorRead, &errorWrite, nullptr, 1 << 16));
        SetStdHandle(STD_ERROR_HANDLE, errorWrite);
    }
    void TearDown() override {
        ConsoleUseMemory();
        SetStdHandle(STD_OUTPUT_HANDLE, savedOutput);
        SetStdHandle(STD_ERROR_HANDLE, savedError);
        for (HANDLE h : {readEnd, writeEnd, errorRead, errorWrite})
            if (h != nullptr) CloseHandle(h);
    }
};

TEST_F(StandardOutput, APipeGetsTheRawStreamWhenPresentedAndTheLinesAtStop) {
    SetStdHandle(STD_OUTPUT_HANDLE, writeEnd);
    ConsoleStart(false);
    ASSERT_EQ(CurrentConsoleMode(), ConsoleMode::Pipe);
    LocalStreamWrite(Stream);
    LocalStreamWriteByte(0xFF);
    EXPECT_EQ(ReadAvailable(readEnd), ""); // buffered
    PresentScreen();
    EXPECT_EQ(ReadAvailable(readEnd), Stream + "\xff");
    EXPECT_TRUE(ScreenRowText(LocalScreen, 1).starts_with("Yellow \xb0\xdb"));
    EXPECT_EQ(LocalScreen.Bells, 1);
    LocalStreamWrite("bye");
    ConsoleNoteAtStop("a note");
    ConsoleReportAtStop("a report");
    ConsoleStop();
    EXPECT_EQ(ReadAvailable(readEnd), "bye");
    EXPECT_EQ(ReadAvailable(errorRead), "skoriv: a note\nskoriv: a report\n");
    EXPECT_FALSE(ConsoleWriteFailed());
}

TEST_F(StandardOutput, AFileGetsTheRawStream) {
    wchar_t dir[MAX_PATH], path[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, dir), 0u);
    ASSERT_NE(GetTempFileNameW(dir, L"out", 0, path), 0u);
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    SetStdHandle(STD_OUTPUT_HANDLE, file);
    ConsoleStart(false);
    ASSERT_EQ(CurrentConsoleMode(), ConsoleMode::Pipe);
    LocalStreamWrite(Stream);
    ConsoleStop();
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char buf[256];
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(file, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(std::string(buf, n), Stream);
    EXPECT_FALSE(ConsoleWriteFailed());
    CloseHandle(file);
}

TEST_F(StandardOutput, APipeTheHostStoppedReadingIsAFailedWrite) {
    SetStdHandle(STD_OUTPUT_HANDLE, writeEnd);
    ConsoleStart(false);
    CloseHandle(readEnd);
    readEnd = nullptr;
    LocalStreamWrite("lost");
    PresentScreen();
    EXPECT_TRUE(ConsoleWriteFailed());
    EXPECT_FALSE(ConsoleWriteFailed()) << "a failure is reported once";
}

// A board that logs the door's output and stopped reading: the door goes on, the stream is cut
// short (what did arrive is its start, unbroken) and nothing counts as a failed write. In a
// thread, since a door that blocks would never come back.
TEST_F(StandardOutput, APipeNobodyReadsNeverHoldsTheDoor) {
    SetStdHandle(STD_OUTPUT_HANDLE, writeEnd);
    static std::string stream;
    for (int i = 0; stream.size() < 1'000'000; i++)
        stream += "line " + std::to_string(i) + "\r\n";
    static bool failed = true;
    const HANDLE door = CreateThread(
        nullptr, 0,
        [](void*) -> DWORD {
            ConsoleStart(false);
            for (std::size_t at = 0; at < stream.size(); at += 1000)
                LocalStreamWrite(std::string_view(stream).substr(at, 1000));
            PresentScreen();
            ConsoleStop();
            failed = ConsoleWriteFailed();
            return 0;
        },
        nullptr, 0, nullptr);
    ASSERT_NE(door, nullptr);
    const DWORD done = WaitForSingleObject(door, 10000);
    const std::string arrived = ReadAvailable(readEnd);
    while (WaitForSingleObject(door, 10) == WAIT_TIMEOUT) // a blocked door goes on to its end
        ReadAvailable(readEnd);
    CloseHandle(door);
    ASSERT_EQ(done, WAIT_OBJECT_0) << "the door blocked in a write nobody reads";
    EXPECT_FALSE(failed);
    EXPECT_GT(arrived.size(), 0u);
    EXPECT_LT(arrived.size(), stream.size());
    EXPECT_EQ(arrived, stream.substr(0, arrived.size()));
}

// A board that starts the door without a console and without redirecting standard output: the
// door has nowhere to show its screen, and goes on as with the null device there.
TEST_F(StandardOutput, NoStandardOutputAtAllIsNoFailedWrite) {
    SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    SetStdHandle(STD_ERROR_HANDLE, nullptr);
    ConsoleStart(false);
    EXPECT_EQ(CurrentConsoleMode(), ConsoleMode::Pipe);
    LocalStreamWrite(Stream);
    PresentScreen();
    ConsoleReportAtStop("a report");
    ConsoleStop();
    EXPECT_FALSE(ConsoleWriteFailed());
}

} // namespace
