// The arguments on Windows: the wide command line split as the C runtime splits it, each
// argument made UTF-8. Should the two splits ever disagree on the count, the C runtime's stays.
#include "platform/arguments.h"
#include "platform/win/wide.h"

#include <string>
#include <vector>
#include <windows.h>

#include <shellapi.h> // after windows.h, whose types it uses

namespace {

struct ArgumentsRecord {
    std::vector<std::string> Text; // set by ProgramArguments
    std::vector<char*> Pointers;   // into Text, then a null
};
ArgumentsRecord Arguments;

} // namespace

char** ProgramArguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return argv;
    if (count != argc) {
        LocalFree(wide);
        return argv;
    }
    Arguments.Text.clear();
    for (int i = 0; i < count; ++i)
        Arguments.Text.push_back(Utf8FromWide(wide[i]));
    LocalFree(wide);
    Arguments.Pointers.clear();
    for (std::string& a : Arguments.Text)
        Arguments.Pointers.push_back(a.data());
    Arguments.Pointers.push_back(nullptr);
    return Arguments.Pointers.data();
}
