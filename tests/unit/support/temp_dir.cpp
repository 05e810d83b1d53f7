// The temporary directory of a test.
#include "unit/support/temp_dir.h"

#include <stdlib.h>

#include <string>

namespace fs = std::filesystem;

bool TempWorkDir::Make(std::string_view prefix, bool enter) {
    Remove(); // a fixture set up again inside its test starts from where the test began
    std::string name = "/tmp/" + std::string(prefix) + "-XXXXXX";
    if (!mkdtemp(name.data())) return false;
    Dir = name;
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
