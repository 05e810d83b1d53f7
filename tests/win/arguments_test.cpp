// The programs' arguments on Windows arrive as UTF-8, whatever the system's ANSI code page: the
// test starts itself again with a name that code page cannot hold, and the child writes back
// what ProgramArguments made of it.
#include "platform/arguments.h"
#include "platform/win/wide.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <windows.h>

namespace {

const char* const Name = "J\xc3\xb6rg \xe2\x96\x91 \xd0\x96"; // "Jörg ░ Ж": UTF-8

TEST(ProgramArguments, AreUtf8) {
    if (const char* out = std::getenv("SKORIV_ARGUMENTS_OUT")) {
        // The child: its command line is the program, the filter, the name.
        char* given[] = {nullptr, nullptr, nullptr, nullptr};
        char** args = ProgramArguments(3, given);
        ASSERT_NE(args, given);
        std::ofstream(out, std::ios::binary) << args[2];
        return;
    }
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    const std::string out = std::string(temp) + "skoriv-arguments.txt";
    std::remove(out.c_str());
    SetEnvironmentVariableA("SKORIV_ARGUMENTS_OUT", out.c_str());
    std::wstring command = L"\"" + std::wstring(self) +
                           L"\" --gtest_filter=ProgramArguments.AreUtf8 \"" + WideFromUtf8(Name) +
                           L"\"";
    STARTUPINFOW start{};
    start.cb = sizeof start;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               nullptr, &start, &child));
    WaitForSingleObject(child.hProcess, 30000);
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    SetEnvironmentVariableA("SKORIV_ARGUMENTS_OUT", nullptr);
    EXPECT_EQ(code, 0u);
    std::ifstream in(out, std::ios::binary);
    const std::string got{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(got, Name);
}

} // namespace
