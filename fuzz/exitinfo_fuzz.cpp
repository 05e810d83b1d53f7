// The EXITINFO.BBS conversion on any record. The first byte chooses the file:
//   bits 0-2   0-3: the rest cut or padded with zeros to 644, 702, 1493 or 2363 bytes (the
//              four layouts), 4-7: the rest as it stands, of any size
//   bit 3      the debug log on
//   bit 4      a backup of another layout lies in the directory already; beside a RemoteAccess
//              2.00 record it is what a killed call left, and is put back first
//   bit 5      the whole round runs again on its own result
// The file is converted forward in a private directory (on /dev/shm where there is one) and,
// when that converted it, back as at the end of the door. Neither ever halts: the backup holds
// the host's record byte for byte, EXITINFO.BBS has the right size after each step, no
// temporary file is left, and a foreign backup is never touched. The whole round, run again on
// its own result, changes nothing more.
#include "door/callerinfo.h"
#include "door/exitinfo.h"
#include "door/exitinfo_internal.h"
#include "fuzz/fuzz_support.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/serial.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

std::string Get(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> Names() {
    std::set<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(".")) {
        std::string n = e.path().filename().string();
        std::transform(n.begin(), n.end(), n.begin(),
                       [](unsigned char c) { return char(std::toupper(c)); });
        names.insert(n);
    }
    names.erase("DEBUG01.KZD");
    names.erase("ERROR01.LOG");
    return names;
}

struct Layout {
    std::size_t Size;
    BbsKind Kind;
    const char* Backup;
};
constexpr Layout Layouts[] = {
    {Qbbs275Size, BbsKind::QuickBbs275, "EXITINFO.275"},
    {Qbbs276Size, BbsKind::QuickBbs276, "EXITINFO.276"},
    {Ra110Size, BbsKind::RemoteAccess110, "EXITINFO.110"},
    {Ra200Size, BbsKind::RemoteAccess200, nullptr},
};

const Layout* LayoutOfSize(std::size_t size) {
    for (const Layout& l : Layouts)
        if (l.Size == size) return &l;
    return nullptr;
}

void Convert() {
    ConvertExitInfo();
}

// One run of the door's two conversions on record, with the checks; returns EXITINFO.BBS as the
// host finds it afterwards.
std::string Round(const std::string& record, bool debugLog, const std::string& stale,
                  const std::string& staleBytes) {
    ResetFuzzDoor();
    CallerInfo.DebugLog = debugLog;
    EmptyCurrentDirectory();
    WriteFuzzFile("EXITINFO.BBS", record);
    if (!stale.empty()) WriteFuzzFile(stale, staleBytes);
    std::set<std::string> before = Names();

    Check(RunProgram(Convert) == 0);
    Check(!ErrorAddrSet);
    if (record.size() == Ra200Size && !stale.empty()) {
        // A killed call's backup: put back, then this call converts the board's record afresh.
        const Layout* layout = LayoutOfSize(staleBytes.size());
        Check(CallerInfo.BbsType == layout->Kind);
        Check(CallerInfo.ExitInfoConverted);
        Check(Names() == before);
        Check(Get(stale).size() == staleBytes.size());
        Check(fs::file_size("EXITINFO.BBS") == Ra200Size);
        Check(RunProgram(Convert) == 0);
        Check(!ErrorAddrSet);
        std::set<std::string> after = before;
        after.erase(stale);
        Check(Names() == after);
        const std::string back = Get("EXITINFO.BBS");
        Check(back.size() == staleBytes.size());
        return back;
    }
    const Layout* layout = LayoutOfSize(record.size());
    Check(CallerInfo.BbsType == (layout ? layout->Kind : BbsKind::None));
    if (!layout || !layout->Backup) {
        Check(!CallerInfo.ExitInfoConverted);
        Check(Names() == before);
        Check(Get("EXITINFO.BBS") == record);
        return record;
    }
    Check(CallerInfo.ExitInfoConverted);
    std::set<std::string> during = before;
    during.insert(layout->Backup);
    Check(Names() == during);
    Check(Get(layout->Backup) == record);
    Check(fs::file_size("EXITINFO.BBS") == Ra200Size);

    Check(RunProgram(Convert) == 0);
    Check(!ErrorAddrSet);
    Check(Names() == before);
    if (!stale.empty()) Check(Get(stale) == staleBytes);
    const std::string back = Get("EXITINFO.BBS");
    Check(back.size() == record.size());
    return back;
}

} // namespace

static void FuzzOne(const uint8_t* data, size_t size) {
    if (size < 1) return;
    std::string record(reinterpret_cast<const char*>(data + 1), size - 1);
    const unsigned choice = data[0] & 7;
    if (choice < 4) record.resize(Layouts[choice].Size, '\0');
    const bool debugLog = (data[0] & 8) != 0;
    std::string stale, staleBytes;
    if (data[0] & 16) {
        const bool is275 = record.size() == Qbbs275Size;
        stale = is275 ? "EXITINFO.110" : "EXITINFO.275";
        staleBytes.assign(is275 ? Ra110Size : Qbbs275Size, '\x55');
    }

    const std::string once = Round(record, debugLog, stale, staleBytes);
    const bool putBack = record.size() == Ra200Size && !stale.empty(); // its backup is gone
    if ((data[0] & 32) && once != record && !putBack)
        Check(Round(once, debugLog, stale, staleBytes) == once);
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    return AbsoluteArtifactPaths(argc, argv);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    EnterPrivateDirectory("exitinfo-fuzz");
    FuzzOne(data, size);
    LeavePrivateDirectory();
    return 0;
}
