#pragma once
// What the fuzz targets share: the check that stops a run, undefined behaviour as a crash, the
// in-memory door, and a private directory for the targets whose routines read files by bare
// name from the current directory. Every target is one translation unit that includes this once.
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "tests/unit/support/in_memory_door.h"

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

// A report of the undefined-behaviour sanitizer ends the run like a crash, so the fuzzer keeps
// the input that caused it.
extern "C" const char* __ubsan_default_options() {
    return "halt_on_error=1:print_stacktrace=1";
}

inline void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// The door on its in-memory backends with every record at its start values.
inline void ResetFuzzDoor() {
    ResetInMemoryDoor();
}

// A directory of the process's own (on /dev/shm where there is one, so that the many small
// writes and commits stay in memory), entered for one run and left after it: the fuzzer writes
// its corpus relative to the directory it was started in, between the runs.
struct FuzzDirectory {
    std::string Path; // created by the first Enter, removed at exit
    int Home = -1;    // the directory the fuzzer was started in
};
inline FuzzDirectory PrivateDirectory;

inline void RemovePrivateDirectory() {
    if (PrivateDirectory.Home >= 0 && fchdir(PrivateDirectory.Home) != 0) return;
    std::error_code ignored;
    std::filesystem::remove_all(PrivateDirectory.Path, ignored);
}

inline void EnterPrivateDirectory(const char* name) {
    if (PrivateDirectory.Path.empty()) {
        std::string pattern = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                              "/skoriv-" + name + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        PrivateDirectory.Path = pattern;
        PrivateDirectory.Home = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (PrivateDirectory.Home < 0) std::abort();
        std::atexit(RemovePrivateDirectory);
    }
    if (chdir(PrivateDirectory.Path.c_str()) != 0) std::abort();
}

inline void LeavePrivateDirectory() {
    if (fchdir(PrivateDirectory.Home) != 0) std::abort();
}

// The input of a run as a whole file in the current directory, by the name the routine reads.
inline void WriteFuzzFile(const std::string& name, std::string_view bytes) {
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
}

// Everything an earlier run left in the current directory removed.
inline void EmptyCurrentDirectory() {
    for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator("."))
        std::filesystem::remove_all(e.path());
}

// A crash inside a run happens in the private directory, so the fuzzer's crash files get an
// absolute place: the -artifact_prefix given, made absolute, or the starting directory.
inline int AbsoluteArtifactPaths(int* argc, char*** argv) {
    static std::vector<std::string> kept;
    static std::vector<char*> args;
    const std::string home = std::filesystem::current_path().string() + "/";
    bool prefixGiven = false;
    for (int i = 0; i < *argc; i++) {
        std::string a = (*argv)[i];
        for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path="}) {
            const std::size_t n = std::strlen(flag);
            if (a.compare(0, n, flag) != 0) continue;
            if (flag[1] == 'a') prefixGiven = true;
            if (a.size() > n && a[n] != '/') a = flag + home + a.substr(n);
        }
        kept.push_back(a);
    }
    if (!prefixGiven) kept.push_back("-artifact_prefix=" + home);
    for (std::string& a : kept)
        args.push_back(a.data());
    args.push_back(nullptr);
    *argc = int(kept.size());
    *argv = args.data();
    return 0;
}
