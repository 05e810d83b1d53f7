// The EXITINFO.BBS conversion on any record. The first byte chooses the file:
//   bits 0-2   0-3: the rest cut or padded with zeros to 644, 702, 1493 or 2363 bytes (the
//              four layouts), 4-7: the rest as it stands, of any size
//   bit 3      the debug log on
//   bit 4      a backup of another layout lies in the directory already: stale, it is removed
//   bit 5      the whole round runs again on its own result
//   bit 6      a call before this one converted the record and was killed before its end
// The file is converted forward in a private directory (on /dev/shm where there is one) and,
// when that converted it, back as at the end of the door. Neither ever halts: the backup holds
// the host's record byte for byte, EXITINFO.BBS has the right size after each step, no
// temporary file is left, a stale backup never goes back, and what a killed call left is put
// back before the record is converted afresh. The whole round, run again on its own result,
// changes nothing more.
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
// host finds it afterwards. With killed, a call before this one converted the record and was
// killed before it converted back: what it left is put back first, and this call converts the
// record afresh. A stale backup (stale, of another layout) is removed at the start, whatever the
// record beside it.
std::string Round(const std::string& record, bool debugLog, const std::string& stale,
                  const std::string& staleBytes, bool killed) {
    ResetFuzzDoor();
    CallerInfo.DebugLog = debugLog;
    EmptyCurrentDirectory();
    WriteFuzzFile("EXITINFO.BBS", record);
    std::set<std::string> before = Names();
    const Layout* layout = LayoutOfSize(record.size());
    const bool converts = layout && layout->Backup;
    if (killed && converts) {
        Check(RunProgram(Convert) == 0); // the killed call's start; its end never came
        Check(!ErrorAddrSet);
        ResetFuzzDoor();
        CallerInfo.DebugLog = debugLog;
    }
    if (!stale.empty()) WriteFuzzFile(stale, staleBytes);

    Check(RunProgram(Convert) == 0);
    Check(!ErrorAddrSet);
    Check(CallerInfo.BbsType == (layout ? layout->Kind : BbsKind::None));
    Check(!fs::exists(stale)); // stale: never put back over the record
    if (!converts) {
        Check(!CallerInfo.ExitInfoConverted);
        Check(Names() == before);
        Check(Get("EXITINFO.BBS") == record);
        return record;
    }
    Check(CallerInfo.ExitInfoConverted);
    std::set<std::string> during = before;
    during.insert(layout->Backup);
    Check(Names() == during);
    // The board's record; after a killed call, the one its end would have handed back.
    if (!killed) Check(Get(layout->Backup) == record);
    Check(fs::file_size("EXITINFO.BBS") == Ra200Size);

    Check(RunProgram(Convert) == 0);
    Check(!ErrorAddrSet);
    Check(Names() == before);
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
    const bool killed = (data[0] & 64) != 0;

    const std::string once = Round(record, debugLog, stale, staleBytes, killed);
    // A killed call changes nothing of what the next call hands back.
    if (killed) Check(once == Round(record, debugLog, stale, staleBytes, false));
    if ((data[0] & 32) && once != record)
        Check(Round(once, debugLog, stale, staleBytes, killed) == once);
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
