// EXITINFO.BBS conversion. The host BBS is told by the file's size; an older layout (QuickBBS
// 2.75 or 2.76, RemoteAccess 1.10) is kept in a backup and EXITINFO.BBS rewritten in
// RemoteAccess 2.00's layout for the call; at the end the RemoteAccess 2.00 values go back into
// the host's record, on top of the backup, and the backup is removed.
//
// EXITINFO.BBS is whole at every moment, in one layout or the other: every new file is written
// under a temporary name, committed to disk and renamed over the old one, so a door killed at
// any instant leaves the host a complete record. The "Deleting" steps of the log are done by
// those renames. The record and its backups lie in the node directory.
//
// Nothing there is written through a link: every temporary is made afresh and exclusively, a
// link in the place of a temporary or a backup is refused (the step fails as a write would) and
// logged, and left where it is. A backup an earlier call left is put back only over the very
// record the door made from it; beside any other record it is stale and removed.
//
//   little-endian fields   Get16, Put16, ..., CopyString
//   correspondence         FieldMap tables, ToRa200, FromRa200
//   files                  RefusedLink, ReadRecord, ReplaceFile
//   conversions            ConvertForward, ConvertBack, SettleEarlierBackups, ConvertExitInfo
#include "door/exitinfo.h"
#include "door/callerinfo.h"
#include "door/dropfile.h"
#include "door/errorfiles.h"
#include "door/exitcodes.h"
#include "door/exitinfo_internal.h"
#include "door/fileops.h"
#include "door/log.h"
#include "platform/files.h"
#include "platform/filesync.h"
#include "platform/halt.h"
#include <algorithm>
#include <array>
#include <string>

ExitInfoConversionState ExitInfoConversion;

static void FileStep() {
    if (ExitInfoConversion.FileStepHook) ExitInfoConversion.FileStepHook();
}

static void Log(std::string_view message) {
    WriteLogLine(" * ", message);
}

// ---------------------------------------------------------------------------------------------
// Little-endian fields

static uint32_t Get16(const ExitInfoRecord& r, std::size_t at) {
    return uint32_t(r[at]) | uint32_t(r[at + 1]) << 8;
}
static uint32_t Get32(const ExitInfoRecord& r, std::size_t at) {
    return Get16(r, at) | Get16(r, at + 2) << 16;
}
static void Put16(ExitInfoRecord& r, std::size_t at, uint32_t v) {
    r[at] = uint8_t(v);
    r[at + 1] = uint8_t(v >> 8);
}
static void Put32(ExitInfoRecord& r, std::size_t at, uint32_t v) {
    Put16(r, at, v & 0xFFFF);
    Put16(r, at + 2, v >> 16);
}

// The characters of a string field: its length byte, held to the field's width.
static std::string_view StringAt(const ExitInfoRecord& r, std::size_t at, std::size_t width) {
    std::size_t length = std::min<std::size_t>(r[at], width);
    return std::string_view(reinterpret_cast<const char*>(r.data()) + at + 1, length);
}

// A string assignment: the length byte and the characters, cut to the destination's width;
// the bytes behind the characters keep what they held.
static void CopyString(ExitInfoRecord& to, std::size_t toAt, std::size_t toWidth,
                       const ExitInfoRecord& from, std::size_t fromAt, std::size_t fromWidth) {
    std::string_view s = StringAt(from, fromAt, fromWidth);
    std::size_t length = std::min(s.size(), toWidth);
    to[toAt] = uint8_t(length);
    std::copy_n(s.begin(), length, to.begin() + std::ptrdiff_t(toAt + 1));
}

uint32_t PasswordChecksum(std::string_view characters) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (char ch : characters)
        crc = table[(crc ^ uint8_t(ch)) & 0xFF] ^ (crc >> 8);
    return crc;
}

// ---------------------------------------------------------------------------------------------
// The correspondence between RemoteAccess 2.00 and the older layouts

enum class FieldKind : uint8_t {
    Bytes,      // copied unchanged both ways (Width bytes)
    String,     // string Width in RA 2.00, string HostWidth in the host's record
    WordToLong, // host word, RA 2.00 longint: zero-extended forward, low 16 bits back
    ByteToWord, // host byte, RA 2.00 word: zero-extended forward, low byte back
    Checksum,   // host password string 15, RA 2.00 longint checksum; forward only
};

struct FieldMap {
    uint16_t Ra;
    uint16_t Host;
    FieldKind Kind;
    uint8_t Width;     // bytes, or RA 2.00 string width
    uint8_t HostWidth; // host string width
};

using K = FieldKind;

// Fields RemoteAccess 1.10 and both QuickBBS versions hold at the same host offsets.
static constexpr FieldMap CommonFields[] = {
    {0, 0, K::Bytes, 2, 0},          // connection speed
    {170, 170, K::Bytes, 71, 0},     // time log
    {277, 277, K::String, 25, 25},   // location
    {624, 303, K::Checksum, 4, 15},  // password
    {628, 319, K::String, 15, 12},   // data phone
    {644, 332, K::String, 15, 12},   // voice phone
    {660, 345, K::String, 5, 5},     // time of last call
    {666, 351, K::String, 8, 8},     // date of last call
    {675, 360, K::Bytes, 1, 0},      // attribute 1
    {677, 361, K::Bytes, 4, 0},      // flags A-D
    {681, 365, K::WordToLong, 0, 0}, // credit
    {685, 367, K::WordToLong, 0, 0}, // pending credit
    {689, 369, K::Bytes, 2, 0},      // messages posted
    {691, 373, K::Bytes, 2, 0},      // security
    {693, 371, K::WordToLong, 0, 0}, // last read
    {697, 375, K::WordToLong, 0, 0}, // calls
    {701, 377, K::WordToLong, 0, 0}, // uploads
    {705, 379, K::WordToLong, 0, 0}, // downloads
    {709, 381, K::WordToLong, 0, 0}, // uploaded kilobytes
    {713, 383, K::WordToLong, 0, 0}, // downloaded kilobytes
    {717, 385, K::WordToLong, 0, 0}, // kilobytes today
    {721, 387, K::Bytes, 2, 0},      // minutes used today
    {723, 389, K::Bytes, 2, 0},      // screen length
    {1276, 418, K::Bytes, 1, 0},     // netmail entered
    {1277, 419, K::Bytes, 1, 0},     // echomail entered
    {1278, 420, K::String, 5, 5},    // login time
    {1284, 426, K::String, 8, 8},    // login date
    {1293, 435, K::Bytes, 2, 0},     // time limit
    {1295, 437, K::Bytes, 4, 0},     // login seconds
    {1299, 445, K::Bytes, 2, 0},     // user record
    {1301, 447, K::Bytes, 2, 0},     // read-through
    {1303, 449, K::Bytes, 2, 0},     // pages
    {1305, 451, K::Bytes, 2, 0},     // download limit
};

static constexpr FieldMap Ra110Fields[] = {
    {2, 2, K::Bytes, 168, 0},          // system information
    {241, 241, K::String, 35, 35},     // name
    {507, 929, K::String, 35, 35},     // handle
    {543, 965, K::String, 80, 80},     // comment
    {676, 392, K::Bytes, 1, 0},        // attribute 2
    {725, 391, K::Bytes, 1, 0},        // last password change
    {726, 393, K::ByteToWord, 0, 0},   // group
    {1128, 1046, K::String, 8, 8},     // first call
    {1137, 1080, K::String, 8, 8},     // birth date
    {1146, 1089, K::String, 8, 8},     // subscription date
    {1155, 1098, K::Bytes, 1, 0},      // screen width
    {1156, 1101, K::Bytes, 1, 0},      // language
    {1157, 1102, K::Bytes, 1, 0},      // date format
    {1158, 1103, K::String, 35, 35},   // forward-to
    {1194, 1099, K::ByteToWord, 0, 0}, // message area
    {1196, 1100, K::ByteToWord, 0, 0}, // file area
    {1257, 399, K::Bytes, 19, 0},      // event record
    {1307, 453, K::String, 5, 5},      // time of creation
    {1313, 459, K::Checksum, 4, 15},   // logon password
    {1317, 475, K::Bytes, 1, 0},       // wants chat
    {1318, 476, K::Bytes, 2, 0},       // deducted time
    {1770, 928, K::Bytes, 1, 0},       // menu stack pointer
    {1971, 1182, K::Bytes, 1, 0},      // error-free connection
    {1972, 1183, K::Bytes, 1, 0},      // sysop next
    {1973, 1184, K::Bytes, 1, 0},      // EMSI connection
    {1974, 1185, K::String, 40, 40},   // EMSI terminal
    {2015, 1226, K::String, 40, 40},   // EMSI protocols
    {2056, 1267, K::String, 40, 40},   // EMSI capabilities
    {2097, 1308, K::String, 40, 40},   // EMSI requests
    {2138, 1349, K::String, 40, 40},   // EMSI software
    {2179, 1390, K::Bytes, 1, 0},      // held attribute 1
    {2180, 1391, K::Bytes, 1, 0},      // held attribute 2
    {2181, 1392, K::Bytes, 1, 0},      // held length
};

static constexpr FieldMap QbbsFields[] = {
    {1317, 453, K::Bytes, 1, 0}, // wants chat
    {1770, 454, K::Bytes, 1, 0}, // menu stack pointer
};

static constexpr FieldMap Qbbs276Fields[] = {
    {1971, 650, K::Bytes, 1, 0},    // error-free connection
    {2182, 651, K::String, 80, 48}, // page reason
};

constexpr std::size_t RaMenuStack = 1320, MenuEntrySize = 9;
constexpr std::size_t Ra110MenuStack = 478, QbbsMenuStack = 455;
constexpr int Ra110MenuEntries = 50;
constexpr std::size_t RaCombined = 728, Ra110Combined = 1055;
constexpr int CombinedEntries = 25;
constexpr std::size_t RaName = 241, RaHandle = 507, RaSex = 1202, RaBirthDate = 1137;
constexpr std::size_t QbbsName = 241, QbbsAttribute = 360, QbbsBirthDate = 395;
constexpr std::size_t Qbbs276Last = 700;
constexpr uint8_t QbbsFemale = 0x40; // bit 6 of the attribute byte

static void Forward(const FieldMap& f, const ExitInfoRecord& host, ExitInfoRecord& ra) {
    switch (f.Kind) {
    case K::Bytes:
        std::copy_n(host.begin() + f.Host, f.Width, ra.begin() + f.Ra);
        break;
    case K::String:
        CopyString(ra, f.Ra, f.Width, host, f.Host, f.HostWidth);
        break;
    case K::WordToLong:
        Put32(ra, f.Ra, Get16(host, f.Host));
        break;
    case K::ByteToWord:
        Put16(ra, f.Ra, host[f.Host]);
        break;
    case K::Checksum:
        Put32(ra, f.Ra, PasswordChecksum(StringAt(host, f.Host, f.HostWidth)));
        break;
    }
}

static void Back(const FieldMap& f, const ExitInfoRecord& ra, ExitInfoRecord& host) {
    switch (f.Kind) {
    case K::Bytes:
        std::copy_n(ra.begin() + f.Ra, f.Width, host.begin() + f.Host);
        break;
    case K::String:
        CopyString(host, f.Host, f.HostWidth, ra, f.Ra, f.Width);
        break;
    case K::WordToLong:
        Put16(host, f.Host, Get32(ra, f.Ra) & 0xFFFF);
        break;
    case K::ByteToWord:
        host[f.Host] = uint8_t(Get16(ra, f.Ra));
        break;
    case K::Checksum:
        break; // a checksum does not give the password back
    }
}

template <std::size_t N>
static void ForwardAll(const FieldMap (&fields)[N], const ExitInfoRecord& host,
                       ExitInfoRecord& ra) {
    for (const FieldMap& f : fields)
        Forward(f, host, ra);
}
template <std::size_t N>
static void BackAll(const FieldMap (&fields)[N], const ExitInfoRecord& ra, ExitInfoRecord& host) {
    for (const FieldMap& f : fields)
        Back(f, ra, host);
}

static FieldMap MenuEntry(std::size_t hostStack, int i) {
    return {uint16_t(RaMenuStack + MenuEntrySize * std::size_t(i)),
            uint16_t(hostStack + MenuEntrySize * std::size_t(i)), K::String, 8, 8};
}
static FieldMap CombinedEntry(int i) {
    return {uint16_t(RaCombined + 2 * std::size_t(i)), uint16_t(Ra110Combined + std::size_t(i)),
            K::ByteToWord, 0, 0};
}

// Two decimal digits of a date text; anything else counts as 0.
static unsigned TwoDigitNumber(std::string_view text, std::size_t at) {
    if (text.size() < at + 2) return 0;
    char a = text[at], b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return 0;
    return unsigned(a - '0') * 10 + unsigned(b - '0');
}

static std::string TwoDigitText(unsigned n) {
    return std::string{char('0' + n / 10 % 10), char('0' + n % 10)};
}

// The packed DOS date (high word: year-1980 in bits 9-15, month in 5-8, day in 0-4) as MM-DD-YY.
static void PackedDateToText(const ExitInfoRecord& host, ExitInfoRecord& ra) {
    uint32_t date = Get32(host, QbbsBirthDate) >> 16;
    unsigned year = 1980 + (date >> 9), month = (date >> 5) & 15, day = date & 31;
    std::string text =
        TwoDigitText(month) + "-" + TwoDigitText(day) + "-" + TwoDigitText(year % 100);
    ra[RaBirthDate] = uint8_t(text.size());
    std::copy(text.begin(), text.end(), ra.begin() + RaBirthDate + 1);
}

// MM-DD-YY back into a packed date at 00:00:00. A DOS date holds the years 1980 to 2107, so the
// two digits name a year from 1980 (80) to 2079 (79): the years the forward step can produce.
static void TextToPackedDate(const ExitInfoRecord& ra, ExitInfoRecord& host) {
    std::string_view text = StringAt(ra, RaBirthDate, 8);
    unsigned month = TwoDigitNumber(text, 0), day = TwoDigitNumber(text, 3);
    unsigned yy = TwoDigitNumber(text, 6);
    unsigned year = yy >= 80 ? 1900 + yy : 2000 + yy;
    uint32_t date = (year - 1980) << 9 | (month & 15) << 5 | (day & 31);
    Put32(host, QbbsBirthDate, date << 16);
}

static ExitInfoRecord ToRa200(BbsKind kind, const ExitInfoRecord& host) {
    ExitInfoRecord ra(Ra200Size, 0);
    ForwardAll(CommonFields, host, ra);
    if (kind == BbsKind::RemoteAccess110) {
        ForwardAll(Ra110Fields, host, ra);
        for (int i = 0; i < CombinedEntries; i++)
            Forward(CombinedEntry(i), host, ra);
        for (int i = 0; i < Ra110MenuEntries; i++)
            Forward(MenuEntry(Ra110MenuStack, i), host, ra);
        return ra;
    }
    ForwardAll(QbbsFields, host, ra);
    CopyString(ra, RaName, 35, host, QbbsName, 35);
    CopyString(ra, RaHandle, 35, host, QbbsName, 35);
    ra[RaSex] = (host[QbbsAttribute] & QbbsFemale) ? 2 : 1;
    for (int i = 0; i < QbbsMenuEntries; i++)
        Forward(MenuEntry(QbbsMenuStack, i), host, ra);
    if (kind == BbsKind::QuickBbs275) PackedDateToText(host, ra);
    if (kind == BbsKind::QuickBbs276) ForwardAll(Qbbs276Fields, host, ra);
    return ra;
}

// The host's record as the BBS wrote it, with the RemoteAccess 2.00 values copied in.
static void FromRa200(BbsKind kind, const ExitInfoRecord& ra, ExitInfoRecord& host) {
    BackAll(CommonFields, ra, host);
    if (kind == BbsKind::RemoteAccess110) {
        BackAll(Ra110Fields, ra, host);
        for (int i = 0; i < CombinedEntries; i++)
            Back(CombinedEntry(i), ra, host);
        for (int i = 0; i < Ra110MenuEntries; i++)
            Back(MenuEntry(Ra110MenuStack, i), ra, host);
        return;
    }
    BackAll(QbbsFields, ra, host);
    // QuickBBS keeps one name: it gets the RA 2.00 name, then the handle on top of it.
    CopyString(host, QbbsName, 35, ra, RaName, 35);
    CopyString(host, QbbsName, 35, ra, RaHandle, 35);
    if (ra[RaSex] == 1) host[QbbsAttribute] &= uint8_t(~QbbsFemale);
    if (ra[RaSex] == 2) host[QbbsAttribute] |= QbbsFemale;
    for (int i = 0; i < QbbsMenuEntries; i++)
        Back(MenuEntry(QbbsMenuStack, i), ra, host);
    if (kind == BbsKind::QuickBbs275) TextToPackedDate(ra, host);
    if (kind == BbsKind::QuickBbs276) {
        BackAll(Qbbs276Fields, ra, host);
        host[Qbbs276Last] = 0;
    }
}

// ---------------------------------------------------------------------------------------------
// Files

// Whether a link stands in name's place; the first time in a call each one is logged.
static bool RefusedLink(const std::string& name) {
    if (!DosIsLink(name)) return false;
    const std::string path = DosResolveName(name);
    std::vector<std::string>& logged = ExitInfoConversion.LinksLogged;
    if (std::find(logged.begin(), logged.end(), path) == logged.end()) {
        logged.push_back(path);
        Log("Link Refused: " + path);
        LogDoorEvent("Link Refused: " + path);
    }
    return true;
}

// Opens name as a file of records (read/write, shared) and reads the first record. Returns the
// DOS error; openFailed tells which of the two steps failed. A short record is error 100.
static int ReadRecord(const std::string& name, std::size_t size, ExitInfoRecord& record,
                      bool& openFailed, DosLinks links = DosLinks::Follow) {
    DosFile f;
    int err = DosOpen(name, DosOpenMode::ReadWrite, f, links);
    DosFileGuard guard{f}; // a halt may pass through a file step
    FileStep();
    openFailed = err != 0;
    if (err != 0) return err;
    record.assign(size, 0);
    std::size_t got = 0;
    err = DosRead(f, record.data(), size, got);
    if (err == 0 && got < size) err = IoReadPastEnd;
    (void)DosClose(f); // after a read: the read's result is what counts
    FileStep();
    return err;
}

// Puts a whole new file in place of name: written under temporary with the permissions of like,
// committed, renamed over name. Nothing of name changes unless the whole record is on disk.
// The temporary is made afresh, never through a link; a link in name's place is refused too,
// unless replacing it is wanted (the rename puts the file in the link's place, never through
// it). Returns the DOS error.
static int ReplaceFile(const std::string& name, const std::string& temporary,
                       const ExitInfoRecord& record, const std::string& like,
                       bool replaceLink = false) {
    if (!replaceLink && RefusedLink(name)) return DosAccessDenied;
    ReplaceHow how;
    how.Temporary = DosResolveName(temporary);
    how.Owner = ReplaceOwner::ModeOfLike;
    how.Like = DosResolveName(like);
    how.AfterStep = FileStep;
    ReplaceStep failed = ReplaceStep::Create;
    const int err = ReplaceFileWhole(
        DosResolveName(name), how,
        [&](DosFile& f) { return DosWrite(f, record.data(), record.size()); }, &failed);
    if (err != 0 && failed == ReplaceStep::Create)
        RefusedLink(temporary); // what stands there is not the door's: it stays
    return err;
}

// ---------------------------------------------------------------------------------------------
// Conversions

struct HostLayout {
    BbsKind Kind;
    std::size_t Size;
    const char* Version;     // "RA 1.10", "QBBS 2.76", "QBBS 2.75"
    const char* Backup;      // the backup as created
    const char* BackupText;  // as named when opened at the end
    const char* BackupErase; // as named when deleted at the end
    const char* CreateWords; // how a failed create is told
    const char* Temporary;   // the backup's temporary name
};

static constexpr HostLayout Layouts[] = {
    {BbsKind::RemoteAccess110, Ra110Size, "RA 1.10", "EXITINFO.110", "ExitInfo.110", "Exitinfo.110",
     " Trying To Create ", "EXITINFO.$10"},
    {BbsKind::QuickBbs275, Qbbs275Size, "QBBS 2.75", "EXITINFO.275", "ExitInfo.275", "Exitinfo.275",
     " Trying To Open ", "EXITINFO.$75"},
    {BbsKind::QuickBbs276, Qbbs276Size, "QBBS 2.76", "EXITINFO.276", "ExitInfo.276", "Exitinfo.276",
     " Trying To Open ", "EXITINFO.$76"},
};

static const HostLayout* LayoutOf(BbsKind kind) {
    for (const HostLayout& l : Layouts)
        if (l.Kind == kind) return &l;
    return nullptr;
}

static const std::string ExitInfoName = "EXITINFO.BBS";
static const std::string ExitInfoTemporary = "EXITINFO.$$$";

[[noreturn]] static void Fail(int err, std::string_view words) {
    Log("Error " + std::to_string(err) + std::string(words));
    Halt(ExitNoExitInfo);
}

static void ConvertForward(const HostLayout& l) {
    std::string version = l.Version;
    Log("Opening " + version + " ExitInfo.Bbs");
    ExitInfoRecord host;
    bool openFailed = false;
    // A link would be replaced by the converted file, and the board's record never written:
    // it is refused (error 5), as a record that cannot be opened.
    int err = ReadRecord(InNodeDir(ExitInfoName), l.Size, host, openFailed, DosLinks::Refuse);
    if (openFailed) Fail(err, " Trying To Open " + ExitInfoName);
    Log("Reading...");
    if (err != 0) Fail(err, " Trying To Read " + ExitInfoName);

    Log("Creating " + std::string(l.Backup) + " (BackUp)");
    err = ReplaceFile(InNodeDir(l.Backup), InNodeDir(l.Temporary), host, InNodeDir(ExitInfoName));
    if (err != 0) Fail(err, l.CreateWords + std::string(l.Backup) + "  (Temp File)");

    Log("Deleting " + ExitInfoName);
    Log("Transfering " + version + " Data to RA 2.00 Format");
    ExitInfoRecord ra = ToRa200(l.Kind, host);

    Log("Creating " + ExitInfoName);
    err = ReplaceFile(InNodeDir(ExitInfoName), InNodeDir(ExitInfoTemporary), ra,
                      InNodeDir(ExitInfoName));
    if (err != 0) Fail(err, l.CreateWords + ExitInfoName + "  (RA 2.00)");
    Log("Finished");
}

static void ConvertBack(const HostLayout& l) {
    std::string version = l.Version;
    std::string backup = l.BackupText;
    Log("Opening " + version + " " + backup);
    ExitInfoRecord host;
    bool openFailed = false;
    int err = ReadRecord(InNodeDir(backup), l.Size, host, openFailed, DosLinks::Refuse);
    if (openFailed) {
        RefusedLink(InNodeDir(backup));
        Fail(err, " Trying To Open " + backup);
    }
    Log("Reading...");
    if (err != 0) Fail(err, " Trying To Read " + backup);

    Log("Opening " + ExitInfoName);
    ExitInfoRecord ra;
    err = ReadRecord(InNodeDir(ExitInfoName), Ra200Size, ra, openFailed, DosLinks::Refuse);
    // Removed, cut short or put behind a link by another program during the call: the board
    // gets its own record back as it gave it, from the backup, rather than no record, a broken
    // one or what the link leads to. The link itself is replaced by the record.
    const bool fromBackup = err != 0;
    if (fromBackup) RefusedLink(InNodeDir(ExitInfoName));
    if (fromBackup) {
        Log("Error " + std::to_string(err) + " Trying To Read " + ExitInfoName + "  (RA 2.00)");
        LogDoorEvent(ExitInfoName + " Missing Or Broken (Error " + std::to_string(err) +
                     "): Put Back From " + backup);
    } else {
        Log("Reading");
        Log("Deleting " + ExitInfoName);
        Log("Transfering RA 2.00 Data back to " + version + " Format");
        FromRa200(l.Kind, ra, host);
    }

    Log("Creating " + ExitInfoName);
    Log("Writing");
    err = ReplaceFile(InNodeDir(ExitInfoName), InNodeDir(ExitInfoTemporary), host,
                      InNodeDir(fromBackup ? backup : ExitInfoName), true);
    if (err != 0) Fail(err, " Trying To Open " + ExitInfoName + "  (" + version + ")");

    Log("Deleting " + std::string(l.BackupErase));
    DeleteIfExists(InNodeDir(l.BackupErase));
    FileStep();
    Log("Finished");
}

bool ExitInfoBackPending() {
    if (!CallerInfo.ExitInfoConverted || ExitInfoConversion.BackConversionTried) return false;
    const HostLayout* l = LayoutOf(CallerInfo.BbsType);
    return l && FileExists(InNodeDir(l->BackupText));
}

// EXITINFO.BBS is, byte for byte, the RemoteAccess 2.00 record the door makes from host.
static bool IsConvertedFrom(const HostLayout& l, const ExitInfoRecord& host) {
    DosFindInfo info;
    if (DosFindFirst(InNodeDir(ExitInfoName), info) != 0 || info.Size != int64_t(Ra200Size))
        return false;
    ExitInfoRecord ra;
    bool openFailed = false;
    return ReadRecord(InNodeDir(ExitInfoName), Ra200Size, ra, openFailed, DosLinks::Refuse) == 0 &&
           ra == ToRa200(l.Kind, host);
}

// Backups an earlier call left beside EXITINFO.BBS. A call killed before its end left the
// record the door made from its backup: that call's end is done now, before anything else, so
// the board's layout comes back and this call converts it afresh. Beside any other record (one
// the board has written since, in whichever layout, or a broken one) a backup is stale: put
// back, it would replace the caller's fresh record with an old one, so it is removed. With no
// record at all, nothing is touched.
static void SettleEarlierBackups() {
    const std::string record = InNodeDir(ExitInfoName);
    DosFindInfo info;
    if (DosIsLink(record) || DosFindFirst(record, info) != 0 || info.IsDirectory) return;
    for (const HostLayout& l : Layouts) {
        const std::string backup = InNodeDir(l.BackupText);
        if (RefusedLink(backup) || !FileExists(backup)) continue;
        ExitInfoRecord host;
        bool openFailed = false;
        int err = ReadRecord(backup, l.Size, host, openFailed, DosLinks::Refuse);
        if (openFailed) continue; // no file of the door's (a directory, a device): left alone
        if (err == 0 && IsConvertedFrom(l, host)) {
            Log("Backup Left By An Earlier Call: " + std::string(l.BackupText));
            LogDoorEvent("Backup Left By An Earlier Call Put Back: " + std::string(l.BackupText));
            ConvertBack(l); // the record now in the board's layout: any further backup is stale
            continue;
        }
        Log("Stale Backup Left By An Earlier Call Removed: " + std::string(l.BackupText));
        LogDoorEvent("Stale Backup Left By An Earlier Call Removed: " + std::string(l.BackupText));
        (void)DosErase(backup); // one that stays is found again by the next call
        FileStep();
    }
}

void ConvertExitInfo() {
    Log("ExitInfo.BBS Conversion Routines");
    if (CallerInfo.ExitInfoConverted) {
        // Only the backup of the layout read at the start goes back: a backup another layout
        // left behind would put a stranger's record in the host's place.
        ExitInfoConversion.BackConversionTried = true;
        const HostLayout* l = LayoutOf(CallerInfo.BbsType);
        if (l && FileExists(InNodeDir(l->BackupText))) ConvertBack(*l);
        return;
    }
    SettleEarlierBackups();
    if (!FileExists(InNodeDir("ExitInfo.BBS"))) {
        if (DropFile.Kind != DropFileKind::Dorinfo) {
            // Today's boards write none for DOOR32.SYS and DOOR.SYS and never read one back.
            Log("No ExitInfo.BBS beside " + DropFile.Name + ": none converted or written back");
            return;
        }
        Log("ExitInfo.BBS Not Found!");
        ReportSetupMistake("no EXITINFO.BBS beside the DORINFO drop file " + DropFile.Name +
                           ": a DORINFO call needs the board's user record there; have the "
                           "board write it, or give the board's DOOR32.SYS or DOOR.SYS");
        Halt(ExitNoExitInfo);
    }
    DosFindInfo info;
    int64_t size = DosFindFirst(InNodeDir("ExitInfo.BBS"), info) == 0 ? info.Size : 0;
    switch (size) {
    case int64_t(Qbbs275Size):
        Log("QBBS V2.75 Exitinfo.bbs found - Converting to RA 2.00");
        ConvertForward(*LayoutOf(BbsKind::QuickBbs275));
        CallerInfo.ExitInfoConverted = true;
        CallerInfo.BbsType = BbsKind::QuickBbs275;
        break;
    case int64_t(Qbbs276Size):
        Log("QBBS V2.76 Exitinfo.bbs found - Converting to RA 2.00");
        ConvertForward(*LayoutOf(BbsKind::QuickBbs276));
        CallerInfo.ExitInfoConverted = true;
        Log("QBBS276 := True;");
        CallerInfo.BbsType = BbsKind::QuickBbs276;
        break;
    case int64_t(Ra110Size):
        Log("RA V1.10 Exitinfo.bbs found - Converting to RA 2.00");
        ConvertForward(*LayoutOf(BbsKind::RemoteAccess110));
        CallerInfo.ExitInfoConverted = true;
        CallerInfo.BbsType = BbsKind::RemoteAccess110;
        break;
    case int64_t(Ra200Size):
        Log("RA V2.00 Exitinfo.bbs - No Change Required");
        CallerInfo.BbsType = BbsKind::RemoteAccess200;
        break;
    default:
        break;
    }
}
