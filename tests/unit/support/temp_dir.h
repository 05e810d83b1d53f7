#pragma once
// A fresh directory under /tmp (on Windows \tmp of the temporary directory's drive) for one test,
// usually the current directory while the test runs.
//
//     TempWorkDir work_;
//     void SetUp() override { ASSERT_TRUE(work_.Make("skoriv-walls")); }  // now in work_.Dir
//     void TearDown() override { work_.Remove(); }  // back where we were, the tree gone
#include <filesystem>
#include <string_view>

struct TempWorkDir {
    std::filesystem::path Dir;      // the fresh directory; empty before Make and after Remove
    std::filesystem::path Previous; // the current directory when Make entered Dir
    bool Entered = false;           // Make changed into Dir

    // Makes /tmp/<prefix>-XXXXXX (on Windows \tmp\<prefix>-<six letters>) and, with enter, changes
    // into it; false when it cannot. A directory made before is removed first.
    bool Make(std::string_view prefix, bool enter = true);
    // Changes back to Previous when Make entered Dir, then removes the tree (the owner's
    // permissions on Dir given back first, so that a test that took them leaves nothing behind).
    // Does nothing a second time.
    void Remove();
    ~TempWorkDir() { Remove(); }
};
