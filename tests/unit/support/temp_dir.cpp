// The temporary directory of a test.
#include "unit/support/temp_dir.h"

#include <stdlib.h>

#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// Windows has no mkdtemp: a name of six random letters, tried until one is not taken
// (create_directory makes it or says that it is there). The directory is \tmp on the drive of
// Windows' own temporary one (C:\users\NAME\Temp), as short as /tmp, since the tests put paths
// in fields of a fixed width (RASEM's 45 characters).
bool MakeUniqueDir(std::string_view prefix, fs::path& dir) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device seed;
    std::mt19937 pick(seed());
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec).root_path() / "tmp";
    if (ec) return false;
    fs::create_directories(base, ec);
    if (ec) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = std::string(prefix) + "-";
        for (int i = 0; i < 6; ++i)
            name += letters[pick() % (sizeof letters - 1)];
        if (fs::create_directory(base / name, ec)) {
            dir = base / name;
            return true;
        }
        if (ec) return false;
    }
    return false;
}
#else
bool MakeUniqueDir(std::string_view prefix, fs::path& dir) {
    std::string name = "/tmp/" + std::string(prefix) + "-XXXXXX";
    if (!mkdtemp(name.data())) return false;
    dir = name;
    return true;
}
#endif

} // namespace

bool TempWorkDir::Make(std::string_view prefix, bool enter) {
    Remove(); // a fixture set up again inside its test starts from where the test began
    if (!MakeUniqueDir(prefix, Dir)) return false;
    if (enter) {
        std::error_code ec;
        Previous = fs::current_path(ec);
        fs::current_path(Dir, ec);
        if (ec) return false;
        Entered = true;
    }
    return true;
}

void TempWorkDir::Remove() {
    if (Dir.empty()) return;
    std::error_code ignored;
    if (Entered) fs::current_path(Previous, ignored);
    Entered = false;
    fs::permissions(Dir, fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(Dir, ignored);
    Dir.clear();
}
