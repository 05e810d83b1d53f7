// The caller's line on Windows: the forms of a line's setting, what a handle is when it is no
// line, and a socket inherited by a child process taken over there and used both ways.
#include "platform/serial.h"
#include "platform/serial_internal.h"
#include "platform/wait_internal.h"
#include "tests/win/support/line_support.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

// Sends text as one block through the FOSSIL block write. The count travels in 16 bits, so text
// must stay under 65536 bytes. The flush matters most for the child's last answer: RunChild drops
// the line right after it and the process ends.
void SendAll(std::string_view text) {
    Call(0x1900, uint16_t(text.size()), reinterpret_cast<const uint8_t*>(text.data()));
    SerialFlush(5000);
}

// The bytes of the caller's socket until want of them came, or 10 seconds passed.
std::string Receive(SOCKET s, std::size_t want) {
    std::string got;
    DWORD limit = 10000;
    // On Windows this option takes a DWORD of milliseconds, not a timeval. The limit holds for
    // each recv, so it starts anew with every piece that arrives.
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    char buf[256];
    while (got.size() < want) {
        const int n = recv(s, buf, sizeof buf, 0);
        // Zero is the other side's orderly close, a negative value an error or the time-out.
        // Either way the bytes so far are returned, and the caller's comparison shows what is
        // missing.
        if (n <= 0) break;
        // A recv takes whatever has arrived, up to the buffer, so the result can be longer than
        // want.
        got.append(buf, std::size_t(n));
    }
    return got;
}

// Gives the UTF-8 name of a new, empty file. With 0 as its number GetTempFileNameW creates the
// file as well as naming it, so the caller has to see that it is deleted. Three bytes for each
// UTF-16 unit are enough: a single unit takes at most three, a surrogate pair four for its two.
std::string TempFile() {
    wchar_t dir[MAX_PATH], name[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    GetTempFileNameW(dir, L"skl", 0, name);
    char utf8[MAX_PATH * 3];
    WideCharToMultiByte(CP_UTF8, 0, name, -1, utf8, sizeof utf8, nullptr, nullptr);
    return utf8;
}

// ---- Children with an inherited line -------------------------------------------------------
// Started with SKORIV_LINE_CHILD=LINE: the FOSSIL line (handle:N, the inherited socket N as a
// board's DOOR32.SYS would name it, or stdio) is the caller's line. The child greets, waits for
// "ping" in the idle wait, answers "pong" with whether it had to adopt the socket, and ends with
// 0; a line refused as a pipe ends it with 4, any other failure with 3.
int RunChild(const std::string& line) {
    SerialDriverFromSetting("COM1=" + line);
    // Without the signature no line was opened, and NotALine tells why. A pipe gets an exit code
    // of its own, so that StdioOnPipesIsRefusedAsAPipe can tell the expected refusal from any
    // other failure.
    if (Call(0x1C00) != FossilSignature) return SerialPort(0)->NotALine == "a pipe" ? 4 : 3;
    SendAll("hello from the child");
    std::string got;
    // The rounds are bounded, so a caller that sends nothing ends the child with 3 instead of
    // hanging it.
    for (int i = 0; i < 100 && got.size() < 4; i++) {
        const int fds[] = {SerialWaitFd()};
        WaitForDescriptors(fds, 100);
        // Everything that has arrived is taken before the next wait. The length is checked only
        // after that, so bytes beyond "ping" also make the comparison below fail.
        while (Call(0x0300) & FossilStatusData)
            got += char(Call(0x0200));
    }
    if (got != "ping") return 3;
    // Adopted is read while the line is still in use, before the loopback takes its place.
    SendAll(SerialPort(0)->Win.Adopted ? "pong, adopted" : "pong, as inherited");
    SerialUseLoopback();
    return 0;
}

// Turns the test program into the child. The constructor runs while globals are set up, before
// main, and ExitProcess ends the process there, so a child runs no tests and its exit code is
// RunChild's result. Without the variable it does nothing.
struct ChildEntry {
    ChildEntry() {
        if (const char* line = std::getenv("SKORIV_LINE_CHILD")) ExitProcess(RunChild(line));
    }
};
ChildEntry Child;

// This test program started again as a child on line, inheriting handles (in and out as its
// standard input and output, when given).
PROCESS_INFORMATION StartChild(const std::wstring& line, HANDLE in = nullptr,
                               HANDLE out = nullptr) {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The child gets a copy of this process's environment, as CreateProcessW is given none of its
    // own. The variable is therefore set just before the start and removed just after, or
    // processes started later would act as children too.
    SetEnvironmentVariableW(L"SKORIV_LINE_CHILD", line.c_str());
    STARTUPINFOW start{};
    start.cb = sizeof start;
    if (in) {
        // The flag replaces all three standard handles at once, so standard error has to be passed
        // on explicitly. These handles must be inheritable; the tests see to that first.
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = in;
        start.hStdOutput = out;
        start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION child{};
    // Quoted because the path may hold spaces, and kept in a wstring because CreateProcessW may
    // write to its command line.
    std::wstring commandLine = L"\"" + std::wstring(self) + L"\"";
    // TRUE passes on every inheritable handle under the same number, which is why handle:N means
    // the same socket in the child. A failed start is reported as a null hProcess, which callers
    // check before anything else.
    if (!CreateProcessW(self, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &start, &child))
        child.hProcess = nullptr;
    SetEnvironmentVariableW(L"SKORIV_LINE_CHILD", nullptr);
    return child;
}

// Waits up to 20 seconds for the exit code and closes both handles. 99 is none of RunChild's codes
// (0, 3, 4), so a child that has not ended in time stands out; it is not terminated here.
DWORD ChildEnd(PROCESS_INFORMATION& child) {
    DWORD code = 99;
    if (WaitForSingleObject(child.hProcess, 20000) == WAIT_OBJECT_0)
        GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    return code;
}

void Inheritable(HANDLE h) {
    ASSERT_TRUE(SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT));
}

// The caller's side of a child's call: the greeting, "ping", the answer.
void TalkToTheChild(SOCKET caller) {
    // The steps mirror RunChild and must change with it: 20 is the length of the greeting, 13 that
    // of "pong, adopted". The longer "pong, as inherited" may arrive cut, so only its start is
    // checked.
    EXPECT_EQ(Receive(caller, 20), "hello from the child");
    ASSERT_EQ(send(caller, "ping", 4, 0), 4);
    const std::string pong = Receive(caller, 13);
    EXPECT_TRUE(pong.starts_with("pong")) << pong;
    std::printf("the child said: %s\n", pong.c_str());
}

TEST(LineAdoptionTest, AChildTakesTheInheritedSocketAndSendsAndReceivesOnIt) {
    SocketPair pair;
    ASSERT_NE(pair.Door, INVALID_SOCKET);
    Inheritable(reinterpret_cast<HANDLE>(pair.Door));
    PROCESS_INFORMATION child = StartChild(L"handle:" + std::to_wstring(pair.Door));
    ASSERT_NE(child.hProcess, nullptr);
    // Closed only after the child exists, since a handle has to be open at the start to be
    // inherited.
    closesocket(pair.Door); // the child's handle keeps the connection
    pair.Door = INVALID_SOCKET;
    TalkToTheChild(pair.Caller);
    EXPECT_EQ(ChildEnd(child), 0u);
}

TEST(LineAdoptionTest, StdioIsTheSocketABoardMadeStandardInputAndOutput) {
    SocketPair pair;
    Inheritable(reinterpret_cast<HANDLE>(pair.Door));
    const HANDLE socket = reinterpret_cast<HANDLE>(pair.Door);
    // One socket serves as both input and output. Unlike the handle:N test, this side keeps its
    // own handle open during the talk.
    PROCESS_INFORMATION child = StartChild(L"stdio", socket, socket);
    ASSERT_NE(child.hProcess, nullptr);
    TalkToTheChild(pair.Caller);
    EXPECT_EQ(ChildEnd(child), 0u);
}

TEST(LineAdoptionTest, StdioOnPipesIsRefusedAsAPipe) {
    HANDLE inRead, inWrite, outRead, outWrite;
    ASSERT_TRUE(CreatePipe(&inRead, &inWrite, nullptr, 0));
    ASSERT_TRUE(CreatePipe(&outRead, &outWrite, nullptr, 0));
    // Only the child's two ends are made inheritable. There is no talk here: the child ends with 4
    // before it would greet.
    Inheritable(inRead);
    Inheritable(outWrite);
    PROCESS_INFORMATION child = StartChild(L"stdio", inRead, outWrite);
    ASSERT_NE(child.hProcess, nullptr);
    EXPECT_EQ(ChildEnd(child), 4u);
    for (HANDLE h : {inRead, inWrite, outRead, outWrite})
        CloseHandle(h);
}

// ---- Handles that are no line ---------------------------------------------------------------

TEST(LineHandleTest, WhatAHandleIsWhenItIsNoLine) {
    SocketPair pair;
    const std::string file = TempFile();
    // Deleted on close, so the CloseHandle loop at the end also removes the file.
    HANDLE fileHandle = CreateFileW(std::wstring(file.begin(), file.end()).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS.
    HANDLE dirHandle = CreateFileW(dir, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    struct Case {
        const char* What;
        LineHandle Handle;
        bool Open;
        const char* Kind;
    };
    // An empty Kind means the handle can be a line. Being open is a separate question: the file,
    // the directory, the pipe and the event are open and still refused. Windows handle numbers are
    // multiples of four, as 9999996 is, so that case is well formed and merely not open.
    const Case cases[] = {
        {"a socket", LineHandle(pair.Door), true, ""},
        {"0", 0, false, "not open"},
        {"-1", -1, false, "not open"},
        {"a handle never opened", 9999996, false, "not open"},
        {"a file", LineHandle(fileHandle), true, "a regular file"},
        {"a directory", LineHandle(dirHandle), true, "a directory"},
        {"a pipe", LineHandle(readEnd), true, "a pipe"},
        {"an event", LineHandle(event), true, "neither a socket nor a COM port"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        EXPECT_EQ(SerialDescriptorIsOpen(c.Handle), c.Open);
        EXPECT_EQ(SerialNotALine(c.Handle), c.Kind);
    }
    for (HANDLE h : {fileHandle, dirHandle, readEnd, writeEnd, event})
        CloseHandle(h);
}

// ---- The forms of a line's setting ----------------------------------------------------------

TEST(LineSettingTest, EachFormOpensItsLineOrSaysWhyNot) {
    SocketPair pair;
    const std::string file = TempFile();
    HANDLE fileHandle = CreateFileW(std::wstring(file.begin(), file.end()).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    // This file exists but no handle to it is held; it is reached by name through the device
    // prefix in the last case.
    const std::string unopened = TempFile();
    const std::string socket = std::to_string(pair.Door);
    const std::string fileNumber = std::to_string(LineHandle(fileHandle));
    struct Case {
        std::string Target;
        const char* Kind;    // the kind of line opened, or nullptr
        std::string Message; // the start of the reason when it did not open
        std::string NotALine = "";
    };
    // The first two cases take the same socket one after the other, so closing the first line must
    // leave the socket open for the second. "handle:1234567890" is refused for its form, while
    // "handle:999996" passes that check and fails as not open.
    const Case cases[] = {
        {"socket:" + socket, "socket", ""},
        {"handle:" + socket, "socket", ""},
        {"tcp:127.0.0.1:" + std::to_string(pair.Port), "socket", ""},
        {"socket:", nullptr, "expected socket:N with a socket's handle number"},
        {"socket:4x", nullptr, "expected socket:N with a socket's handle number"},
        {"handle:0", nullptr, "expected handle:N with a socket's or COM port's handle number"},
        {"handle:1234567890", nullptr,
         "expected handle:N with a socket's or COM port's handle number"},
        {"handle:999996", nullptr, "handle 999996 is not open"},
        {"socket:" + fileNumber, nullptr,
         "handle " + fileNumber + " is a regular file, not a line (a socket or a COM port)",
         "a regular file"},
        {"handle:" + fileNumber, nullptr,
         "handle " + fileNumber + " is a regular file, not a line (a socket or a COM port)",
         "a regular file"},
        {"tcp:nohost", nullptr, "expected tcp:HOST:PORT"},
        {"\\\\.\\COM77", nullptr, "cannot open: "},
        {"\\\\.\\" + unopened, nullptr, "\\\\.\\" + unopened + " is a regular file, not a line",
         "a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Target);
        // A fresh record for each case, so a NotALine set by one cannot show up in the next.
        auto p = std::make_unique<SerialPortRecord>();
        std::string message;
        const bool opened = SerialOpenLine(*p, c.Target, &message);
        EXPECT_EQ(opened, c.Kind != nullptr) << message;
        if (opened) {
            EXPECT_STREQ(p->Ops->Name, c.Kind);
            SerialCloseLine(*p);
        } else {
            // Only the start is compared, as "cannot open: " is followed by a reason that is not
            // fixed here. NotALine stays empty when the setting's form was wrong or nothing could
            // be opened.
            EXPECT_TRUE(message.starts_with(c.Message)) << message;
            EXPECT_EQ(p->NotALine, c.NotALine);
        }
    }
    // Closed before the deletion, as a file with an open handle is only marked and goes when the
    // last handle does.
    CloseHandle(fileHandle);
    for (const std::string& name : {file, unopened})
        DeleteFileW(std::wstring(name.begin(), name.end()).c_str());
}

TEST(LineSettingTest, TheFossilFormsOfAPosixHostAreNotUnderstoodHere) {
    for (const char* setting : {"COM1=fd:3", "COM1=/dev/ttyS0"}) {
        SCOPED_TRACE(setting);
        // Captured anew for each setting, so each must produce the whole message by itself: the
        // complaint and the list of forms accepted here.
        testing::internal::CaptureStderr();
        SerialDriverFromSetting(setting);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("cannot understand"), std::string::npos) << said;
        EXPECT_NE(said.find("stdio, socket:N, handle:N, tcp:HOST:PORT or a device such as "
                            "\\\\.\\COM3"),
                  std::string::npos)
            << said;
        EXPECT_NE(Call(0x1C00, 0, nullptr), FossilSignature);
    }
    // Puts the driver back on the loopback, so the refused setting does not reach into later
    // tests.
    SerialUseLoopback();
}

TEST(LineSettingTest, AnInheritedSocketIsGivenBackBlockingAndOpen) {
    SocketPair pair;
    SerialDriverFromSetting("COM1=socket:" + std::to_string(pair.Door));
    ASSERT_EQ(Call(0x1C00), FossilSignature);
    SerialUseLoopback();
    // Still open, and blocking again: a recv with nothing there waits for the time-out.
    DWORD limit = 200;
    setsockopt(pair.Door, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit),
               sizeof limit);
    char c;
    EXPECT_EQ(recv(pair.Door, &c, 1, 0), SOCKET_ERROR);
    // The error code tells the cases apart: a socket left non-blocking would fail at once with
    // WSAEWOULDBLOCK, a closed one with WSAENOTSOCK.
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    // The connection itself must have survived too: a byte from the caller still arrives on the
    // returned socket.
    ASSERT_EQ(send(pair.Caller, "k", 1, 0), 1);
    EXPECT_EQ(recv(pair.Door, &c, 1, 0), 1);
}

} // namespace
