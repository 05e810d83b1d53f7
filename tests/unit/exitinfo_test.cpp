// EXITINFO.BBS conversion: fixtures of the three older layouts built field by field, the
// RemoteAccess 2.00 record the door sees, the host's record given back at the end, the debug-log
// lines, bad files, and a door killed in the middle of either conversion.
#include "door/callerinfo.h"
#include "door/exitinfo.h"
#include "door/exitinfo_internal.h"
#include "platform/halt.h"
#include "unit/support/ends_files.h"

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// A record being built or read: little-endian numbers and length-prefixed strings.
struct Record {
    Bytes B;
    explicit Record(std::size_t size, uint32_t seed = 0) : B(size, 0) {
        // Every byte that no field names holds noise, which the door must give back unchanged.
        std::mt19937 noise(seed);
        if (seed != 0)
            for (uint8_t& b : B)
                b = uint8_t(noise());
    }
    explicit Record(Bytes bytes) : B(std::move(bytes)) {}
    void Str(std::size_t at, std::string_view text) {
        B.at(at) = uint8_t(text.size());
        for (std::size_t i = 0; i < text.size(); i++)
            B.at(at + 1 + i) = uint8_t(text[i]);
    }
    void W(std::size_t at, uint32_t v) {
        B.at(at) = uint8_t(v);
        B.at(at + 1) = uint8_t(v >> 8);
    }
    void L(std::size_t at, uint32_t v) {
        W(at, v & 0xFFFF);
        W(at + 2, v >> 16);
    }
    std::string S(std::size_t at) const {
        return std::string(reinterpret_cast<const char*>(&B.at(at + 1)), B.at(at));
    }
    uint32_t W(std::size_t at) const { return B.at(at) | uint32_t(B.at(at + 1)) << 8; }
    uint32_t L(std::size_t at) const { return W(at) | W(at + 2) << 16; }
    bool ZeroFrom(std::size_t from, std::size_t to) const {
        for (std::size_t i = from; i < to; i++)
            if (B.at(i) != 0) return false;
        return true;
    }
};

// CRC-32 of "123456789" is CBF43926; the door stores it without the final inversion.
constexpr uint32_t Checksum123456789 = ~0xCBF43926u;

// The RemoteAccess 1.10 user record and call of one caller.
Record Ra110Fixture() {
    Record r(1493, 110);
    r.W(0, 2400);
    for (int i = 0; i < 168; i++)
        r.B[2 + i] = uint8_t(i + 1); // system information
    for (int i = 0; i < 71; i++)
        r.B[170 + i] = uint8_t(200 - i); // time log
    r.Str(241, "John Doe");
    r.Str(277, "Springfield");
    r.Str(303, "123456789"); // password
    r.Str(319, "555-1234-567");
    r.Str(332, "555-9876");
    r.Str(345, "12:34");
    r.Str(351, "02-14-93");
    r.B[360] = 0x81;
    r.B[361] = 1, r.B[362] = 2, r.B[363] = 4, r.B[364] = 8;
    r.W(365, 54321); // credit
    r.W(367, 7);
    r.W(369, 12);
    r.W(371, 4000);
    r.W(373, 100);
    r.W(375, 65535);
    r.W(377, 3), r.W(379, 4), r.W(381, 5), r.W(383, 6), r.W(385, 9);
    r.W(387, uint16_t(-20));
    r.W(389, 24);
    r.B[391] = 30;
    r.B[392] = 0x42;
    r.B[393] = 7; // group
    for (int i = 0; i < 19; i++)
        r.B[399 + i] = uint8_t(0x30 + i); // event record
    r.B[418] = 1, r.B[419] = 0;
    r.Str(420, "21:15");
    r.Str(426, "12-22-26");
    r.W(435, 60);
    r.L(437, 76500);
    r.W(445, 17), r.W(447, 2), r.W(449, 1), r.W(451, 500);
    r.Str(453, "09:00");
    r.Str(459, ""); // logon password
    r.B[475] = 1;
    r.W(476, uint16_t(-5));
    for (int i = 0; i < 50; i++)
        r.Str(478 + 9 * i, "MENU" + std::to_string(i + 1));
    r.B[928] = 3;
    r.Str(929, "Johnny"); // handle
    r.Str(965, "Likes walls");
    r.Str(1046, "01-01-90");
    for (int i = 0; i < 25; i++)
        r.B[1055 + i] = uint8_t(i + 1); // combined areas
    r.Str(1080, "07-04-70");
    r.Str(1089, "01-01-27");
    r.B[1098] = 80, r.B[1099] = 200, r.B[1100] = 201, r.B[1101] = 2, r.B[1102] = 1;
    r.Str(1103, "Sysop");
    r.B[1182] = 1, r.B[1183] = 0, r.B[1184] = 1;
    r.Str(1185, "ANSI,24,80");
    r.Str(1226, "ZAP,ZMO");
    r.Str(1267, "CAPS");
    r.Str(1308, "REQ");
    r.Str(1349, "Mailer 1.0");
    r.B[1390] = 0x1E, r.B[1391] = 0x1F, r.B[1392] = 9;
    return r;
}

// A QuickBBS record (2.75 or 2.76): the fields both versions hold.
Record QbbsFixture(std::size_t size, uint32_t seed) {
    Record r(size, seed);
    r.W(0, 9600);
    for (int i = 0; i < 71; i++)
        r.B[170 + i] = uint8_t(i);
    r.Str(241, "Jane Roe");
    r.Str(277, "Shelbyville");
    r.Str(303, "123456789");
    r.Str(319, "555-0000");
    r.Str(332, "555-1111");
    r.Str(345, "08:00");
    r.Str(351, "12-01-26");
    r.B[360] = 0x40 | 0x01; // female
    r.B[361] = 0x10, r.B[362] = 0x20, r.B[363] = 0x40, r.B[364] = 0x80;
    r.W(365, 1000), r.W(367, 0), r.W(369, 5), r.W(371, 77), r.W(373, 20), r.W(375, 42);
    r.W(377, 1), r.W(379, 2), r.W(381, 3), r.W(383, 4), r.W(385, 5);
    r.W(387, 15), r.W(389, 23);
    r.B[418] = 0, r.B[419] = 1;
    r.Str(420, "20:00");
    r.Str(426, "12-22-26");
    r.W(435, 45);
    r.L(437, 72000);
    r.W(445, 3), r.W(447, 4), r.W(449, 0), r.W(451, 300);
    r.B[453] = 1; // wants chat
    r.B[454] = 2; // menu stack pointer
    for (int i = 0; i < QbbsMenuEntries; i++)
        r.Str(455 + 9 * i, "Q" + std::to_string(i + 1));
    return r;
}

constexpr uint32_t PackedDate(unsigned year, unsigned month, unsigned day) {
    return ((year - 1980) << 9 | month << 5 | day) << 16;
}

Record Qbbs275Fixture() {
    Record r = QbbsFixture(644, 275);
    r.L(395, PackedDate(1985, 3, 1));
    return r;
}

Record Qbbs276Fixture() {
    Record r = QbbsFixture(702, 276);
    r.B[650] = 1;
    r.Str(651, "Wants to talk about the wall");
    r.B[700] = 0x55;
    return r;
}

class ExitInfoTest : public EndsFixture {
  protected:
    void SetUp() override {
        EndsFixture::SetUp();
        CallerInfo.DebugLog = true;
    }
    fs::path ExitInfo() const { return Dir / "EXITINFO.BBS"; }
    fs::path DebugLog() const { return Dir / "DEBUG01.KZD"; }
    Record ExitInfoRecordNow() const { return Record(ReadBytes(ExitInfo())); }
    // Converts at the start; the exit code it halted with, or -1.
    int Convert() { return HaltCodeOf(ConvertExitInfo); }
};

// ---------------------------------------------------------------------------------------------
// RemoteAccess 1.10

TEST_F(ExitInfoTest, Ra110IsBroughtIntoRa200AndBackUnchanged) {
    Record host = Ra110Fixture();
    WriteBytes(ExitInfo(), host.B);

    ASSERT_EQ(Convert(), -1);
    EXPECT_EQ(CallerInfo.BbsType, BbsKind::RemoteAccess110);
    EXPECT_TRUE(CallerInfo.ExitInfoConverted);
    EXPECT_EQ(ReadBytes(Dir / "EXITINFO.110"), host.B);

    Record ra = ExitInfoRecordNow();
    ASSERT_EQ(ra.B.size(), 2363u);
    EXPECT_EQ(ra.W(0), 2400u);
    EXPECT_EQ(ra.B[2], 1);
    EXPECT_EQ(ra.B[169], 168);
    EXPECT_EQ(ra.B[240], 130);
    EXPECT_EQ(ra.S(241), "John Doe");
    EXPECT_EQ(ra.S(277), "Springfield");
    EXPECT_EQ(ra.S(507), "Johnny");
    EXPECT_EQ(ra.S(543), "Likes walls");
    EXPECT_EQ(ra.L(624), Checksum123456789);
    EXPECT_EQ(ra.S(628), "555-1234-567");
    EXPECT_EQ(ra.S(644), "555-9876");
    EXPECT_EQ(ra.S(666), "02-14-93");
    EXPECT_EQ(ra.B[675], 0x81);
    EXPECT_EQ(ra.B[676], 0x42);
    EXPECT_EQ(ra.L(677), 0x08040201u);
    EXPECT_EQ(ra.L(681), 54321u);
    EXPECT_EQ(ra.L(693), 4000u);
    EXPECT_EQ(ra.L(697), 65535u);
    EXPECT_EQ(ra.W(721), uint16_t(-20));
    EXPECT_EQ(ra.B[725], 30);
    EXPECT_EQ(ra.W(726), 7u);
    EXPECT_EQ(ra.W(728), 1u);
    EXPECT_EQ(ra.W(728 + 2 * 24), 25u);
    EXPECT_EQ(ra.S(1128), "01-01-90");
    EXPECT_EQ(ra.S(1137), "07-04-70");
    EXPECT_EQ(ra.W(1194), 200u);
    EXPECT_EQ(ra.W(1196), 201u);
    EXPECT_EQ(ra.B[1157], 1);
    EXPECT_EQ(ra.S(1158), "Sysop");
    EXPECT_EQ(ra.B[1202], 0) << "RemoteAccess 1.10 has no sex field";
    EXPECT_EQ(ra.B[1257], 0x30);
    EXPECT_EQ(ra.B[1275], 0x30 + 18);
    EXPECT_EQ(ra.L(1295), 76500u);
    EXPECT_EQ(ra.S(1307), "09:00");
    EXPECT_EQ(ra.L(1313), 0xFFFFFFFFu) << "checksum of an empty logon password";
    EXPECT_EQ(ra.W(1318), uint16_t(-5));
    EXPECT_EQ(ra.S(1320), "MENU1");
    EXPECT_EQ(ra.S(1320 + 9 * 49), "MENU50");
    EXPECT_EQ(ra.B[1770], 3);
    EXPECT_EQ(ra.S(1974), "ANSI,24,80");
    EXPECT_EQ(ra.S(2138), "Mailer 1.0");
    EXPECT_EQ(ra.B[2181], 9);
    EXPECT_EQ(ra.S(2182), "");
    // What the layout does not hold stays zero.
    EXPECT_TRUE(ra.ZeroFrom(778, 1128)) << "combined areas beyond the 25";
    EXPECT_TRUE(ra.ZeroFrom(1203, 1257));
    EXPECT_TRUE(ra.ZeroFrom(1771, 1971));
    EXPECT_TRUE(ra.ZeroFrom(2263, 2363));

    ASSERT_EQ(Convert(), -1);
    EXPECT_EQ(ReadBytes(ExitInfo()), host.B);
    EXPECT_FALSE(fs::exists(Dir / "EXITINFO.110"));

    std::vector<std::string> expected = {
        "ExitInfo.BBS Conversion Routines",
        "RA V1.10 Exitinfo.bbs found - Converting to RA 2.00",
        "Opening RA 1.10 ExitInfo.Bbs",
        "Reading...",
        "Creating EXITINFO.110 (BackUp)",
        "Deleting EXITINFO.BBS",
        "Transfering RA 1.10 Data to RA 2.00 Format",
        "Creating EXITINFO.BBS",
        "Finished",
        "ExitInfo.BBS Conversion Routines",
        "Opening RA 1.10 ExitInfo.110",
        "Reading...",
        "Opening EXITINFO.BBS",
        "Reading",
        "Deleting EXITINFO.BBS",
        "Transfering RA 2.00 Data back to RA 1.10 Format",
        "Creating EXITINFO.BBS",
        "Writing",
        "Deleting Exitinfo.110",
        "Finished",
    };
    EXPECT_EQ(LogMessages(DebugLog()), expected);
    EXPECT_EQ(CrLfLines(DebugLog()).at(0),
              " * 12-22-26  12:00:30   ExitInfo.BBS Conversion Routines");
}

TEST_F(ExitInfoTest, ValuesTheDoorChangedGoBackInTheHostsWidths) {
    Record host = Ra110Fixture();
    WriteBytes(ExitInfo(), host.B);
    ASSERT_EQ(Convert(), -1);

    Record ra = ExitInfoRecordNow();
    ra.L(681, 0x12345); // a credit beyond 16 bits
    ra.W(726, 0x1FF);   // a group beyond a byte
    ra.Str(241, "A Name Of Exactly Thirty-Five Chars");
    ra.Str(628, "555-1234-5678-9"); // 15 characters into a 12-character field
    WriteBytes(ExitInfo(), ra.B);
    ASSERT_EQ(Convert(), -1);

    Record back = ExitInfoRecordNow();
    ASSERT_EQ(back.B.size(), 1493u);
    EXPECT_EQ(back.W(365), 0x2345u);
    EXPECT_EQ(back.B[393], 0xFF);
    EXPECT_EQ(back.S(241), "A Name Of Exactly Thirty-Five Chars");
    EXPECT_EQ(back.S(319), "555-1234-567");
    // The password field gets nothing back from its checksum.
    EXPECT_EQ(back.S(303), "123456789");
    back.W(365, 54321), back.B[393] = 7, back.Str(319, "555-1234-567");
    back.Str(241, "John Doe");
    // The name was longer: its old characters beyond the new end are the name's own.
    for (std::size_t i = 241 + 9; i < 241 + 36; i++)
        back.B[i] = host.B[i];
    EXPECT_EQ(back.B, host.B);
}

// ---------------------------------------------------------------------------------------------
// QuickBBS

TEST_F(ExitInfoTest, Qbbs275TakesHandleFromNameSexAndPackedBirthDate) {
    Record host = Qbbs275Fixture();
    WriteBytes(ExitInfo(), host.B);

    ASSERT_EQ(Convert(), -1);
    EXPECT_EQ(CallerInfo.BbsType, BbsKind::QuickBbs275);
    EXPECT_EQ(ReadBytes(Dir / "EXITINFO.275"), host.B);
    Record ra = ExitInfoRecordNow();
    ASSERT_EQ(ra.B.size(), 2363u);
    EXPECT_EQ(ra.S(241), "Jane Roe");
    EXPECT_EQ(ra.S(507), "Jane Roe");
    EXPECT_EQ(ra.L(624), Checksum123456789);
    EXPECT_EQ(ra.B[1202], 2);
    EXPECT_EQ(ra.S(1137), "03-01-85");
    EXPECT_EQ(ra.L(681), 1000u);
    EXPECT_EQ(ra.B[1317], 1);
    EXPECT_EQ(ra.B[1770], 2);
    EXPECT_EQ(ra.S(1320 + 9 * 20), "Q21");
    EXPECT_TRUE(ra.ZeroFrom(1320 + 9 * 21, 1770)) << "entries QuickBBS does not hold";
    EXPECT_TRUE(ra.ZeroFrom(2, 170)) << "QuickBBS has no system information";
    EXPECT_EQ(ra.B[1971], 0);
    EXPECT_TRUE(ra.ZeroFrom(2182, 2363));

    ASSERT_EQ(Convert(), -1);
    EXPECT_EQ(ReadBytes(ExitInfo()), host.B);
    EXPECT_FALSE(fs::exists(Dir / "EXITINFO.275"));
}

TEST_F(ExitInfoTest, QuickBbsBackConversionWritesSexBirthDateAndHandle) {
    struct Case {
        uint8_t Sex;
        uint8_t AttributeAfter;
    };
    for (Case c : {Case{1, 0x01}, Case{2, 0x41}, Case{0, 0x41}, Case{7, 0x41}}) {
        SCOPED_TRACE(int(c.Sex));
        fs::remove(Dir / "EXITINFO.275");
        CallerInfo.ExitInfoConverted = false;
        Record host = Qbbs275Fixture();
        WriteBytes(ExitInfo(), host.B);
        ASSERT_EQ(Convert(), -1);
        Record ra = ExitInfoRecordNow();
        ra.B[1202] = c.Sex;
        ra.Str(1137, "12-31-99");
        ra.Str(507, "Wall Queen");
        WriteBytes(ExitInfo(), ra.B);
        ASSERT_EQ(Convert(), -1);

        Record back = ExitInfoRecordNow();
        ASSERT_EQ(back.B.size(), 644u);
        EXPECT_EQ(back.B[360], c.AttributeAfter);
        EXPECT_EQ(back.L(395), PackedDate(1999, 12, 31));
        EXPECT_EQ(back.S(241), "Wall Queen") << "QuickBBS keeps the handle in its name field";
    }
}

TEST_F(ExitInfoTest, BirthYearsAfter1999SurviveTheRoundTrip) {
    Record host = Qbbs275Fixture();
    host.L(395, PackedDate(2005, 6, 9));
    WriteBytes(ExitInfo(), host.B);
    ASSERT_EQ(Convert(), -1);
    EXPECT_EQ(ExitInfoRecordNow().S(1137), "06-09-05");
    ASSERT_EQ(Convert(), -1);
    EXPECT_EQ(Record(ReadBytes(ExitInfo())).L(395), PackedDate(2005, 6, 9));
}

TEST_F(ExitInfoTest, Qbbs276PageReasonIsCutTo48AndItsLastByteCleared) {
    Record host = Qbbs276Fixture();
    WriteBytes(ExitInfo(), host.B);

    ASSERT_EQ(Convert(), -1);
    EXPECT_EQ(CallerInfo.BbsType, BbsKind::QuickBbs276);
    EXPECT_EQ(ReadBytes(Dir / "EXITINFO.276"), host.B);
    Record ra = ExitInfoRecordNow();
    EXPECT_EQ(ra.S(2182), "Wants to talk about the wall");
    EXPECT_EQ(ra.B[1971], 1);
    EXPECT_EQ(ra.S(1137), "") << "QuickBBS 2.76 holds no birth date";
    EXPECT_EQ(ra.B[1202], 2);
    EXPECT_EQ(ra.S(1320 + 9 * 20), "Q21");

    std::string sixty(60, 'x');
    for (int i = 0; i < 60; i++)
        sixty[std::size_t(i)] = char('A' + i % 26);
    ra.Str(2182, sixty);
    WriteBytes(ExitInfo(), ra.B);
    ASSERT_EQ(Convert(), -1);

    Record back = ExitInfoRecordNow();
    ASSERT_EQ(back.B.size(), 702u);
    EXPECT_EQ(back.S(651), sixty.substr(0, 48));
    EXPECT_EQ(back.B[700], 0);
    back.B[700] = host.B[700];
    back.Str(651, "Wants to talk about the wall");
    for (std::size_t i = 651 + 29; i < 700; i++)
        back.B[i] = host.B[i];
    EXPECT_EQ(back.B, host.B) << "only the page reason and the last byte changed";
    EXPECT_FALSE(fs::exists(Dir / "EXITINFO.276"));

    std::vector<std::string> log = LogMessages(DebugLog());
    ASSERT_GE(log.size(), 10u);
    EXPECT_EQ(log[1], "QBBS V2.76 Exitinfo.bbs found - Converting to RA 2.00");
    EXPECT_EQ(log[2], "Opening QBBS 2.76 ExitInfo.Bbs");
    EXPECT_EQ(log[9], "QBBS276 := True;");
}

// ---------------------------------------------------------------------------------------------
// Whole records: every field of an older layout holds a value of its own, and the RemoteAccess
// 2.00 record the door writes is compared byte for byte with one written out here field by field
// from the layouts' offsets. A field taken from the wrong place, or put in the wrong place, shows
// as a difference at a named offset (round trips cannot see a mistake made both ways).

// Full-width text that names the host offset it was stored at: "@319" and letters.
std::string Text(std::size_t hostAt, std::size_t width) {
    std::string t = "@" + std::to_string(hostAt);
    for (std::size_t i = 0; t.size() < width; i++)
        t += char('a' + (hostAt + i) % 26);
    return t.substr(0, width);
}

// A word with its top bit set (so that a sign extension shows) and the host offset below it.
uint32_t Word(std::size_t hostAt) {
    return 0x8000u | uint32_t(hostAt);
}

// A block whose bytes depend on the host offset and their place in it.
void Block(Record& r, std::size_t at, std::size_t hostAt, std::size_t size) {
    for (std::size_t i = 0; i < size; i++)
        r.B.at(at + i) = uint8_t(hostAt * 31 + i * 7 + 1);
}

// CRC-32 of "abc" is 352441C2; stored without the final inversion.
constexpr uint32_t ChecksumAbc = ~0x352441C2u;

// The offsets at which two records differ, for a failure message.
std::string Differences(const Bytes& got, const Bytes& expected) {
    if (got.size() != expected.size())
        return "size " + std::to_string(got.size()) + ", expected " +
               std::to_string(expected.size());
    std::string out;
    int shown = 0;
    for (std::size_t i = 0; i < got.size() && shown < 24; i++) {
        if (got[i] == expected[i]) continue;
        out += " " + std::to_string(i) + ":" + std::to_string(got[i]) + "/" +
               std::to_string(expected[i]);
        shown++;
    }
    return out.empty() ? "" : "offset:got/expected" + out;
}

// The fields RemoteAccess 1.10 and both QuickBBS versions hold at the same host offsets.
void SameOffsetFields(Record& r) {
    r.W(0, Word(0));
    Block(r, 170, 170, 71);
    r.Str(241, Text(241, 35));
    r.Str(277, Text(277, 25));
    r.Str(319, Text(319, 12));
    r.Str(332, Text(332, 12));
    r.Str(345, Text(345, 5));
    r.Str(351, Text(351, 8));
    r.B[361] = 0x12, r.B[362] = 0x13, r.B[363] = 0x14, r.B[364] = 0x15;
    for (std::size_t at = 365; at <= 389; at += 2)
        r.W(at, Word(at));
    r.B[418] = 0x19, r.B[419] = 0x1A;
    r.Str(420, Text(420, 5));
    r.Str(426, Text(426, 8));
    r.W(435, Word(435));
    r.L(437, 0x7A000000u | 437);
    for (std::size_t at = 445; at <= 451; at += 2)
        r.W(at, Word(at));
}

// Where RemoteAccess 2.00 holds the fields of SameOffsetFields.
void SameOffsetFieldsInRa200(Record& e) {
    e.W(0, Word(0));
    Block(e, 170, 170, 71);
    e.Str(241, Text(241, 35));
    e.Str(277, Text(277, 25));
    e.Str(628, Text(319, 12));
    e.Str(644, Text(332, 12));
    e.Str(660, Text(345, 5));
    e.Str(666, Text(351, 8));
    e.B[677] = 0x12, e.B[678] = 0x13, e.B[679] = 0x14, e.B[680] = 0x15;
    e.L(681, Word(365));
    e.L(685, Word(367));
    e.W(689, Word(369));
    e.W(691, Word(373));
    e.L(693, Word(371));
    e.L(697, Word(375));
    e.L(701, Word(377));
    e.L(705, Word(379));
    e.L(709, Word(381));
    e.L(713, Word(383));
    e.L(717, Word(385));
    e.W(721, Word(387));
    e.W(723, Word(389));
    e.B[1276] = 0x19;
    e.B[1277] = 0x1A;
    e.Str(1278, Text(420, 5));
    e.Str(1284, Text(426, 8));
    e.W(1293, Word(435));
    e.L(1295, 0x7A000000u | 437);
    e.W(1299, Word(445));
    e.W(1301, Word(447));
    e.W(1303, Word(449));
    e.W(1305, Word(451));
}

Record Ra110Whole() {
    Record r(1493, 1110); // noise in every byte no field names
    SameOffsetFields(r);
    Block(r, 2, 2, 168);
    r.Str(303, "123456789"); // password
    r.B[360] = 0x11;
    r.B[391] = 0x16, r.B[392] = 0x17, r.B[393] = 0x18;
    Block(r, 399, 399, 19);
    r.Str(453, Text(453, 5));
    r.Str(459, "abc"); // logon password
    r.B[475] = 0x1B;
    r.W(476, Word(476));
    for (std::size_t i = 0; i < 50; i++)
        r.Str(478 + 9 * i, Text(478 + 9 * i, 8));
    r.B[928] = 0x1C;
    r.Str(929, Text(929, 35));
    r.Str(965, Text(965, 80));
    r.Str(1046, Text(1046, 8));
    for (std::size_t i = 0; i < 25; i++)
        r.B[1055 + i] = uint8_t(0x40 + i);
    r.Str(1080, Text(1080, 8));
    r.Str(1089, Text(1089, 8));
    r.B[1098] = 0x21, r.B[1099] = 0x22, r.B[1100] = 0x23, r.B[1101] = 0x24, r.B[1102] = 0x25;
    r.Str(1103, Text(1103, 35));
    r.B[1182] = 0x26, r.B[1183] = 0x27, r.B[1184] = 0x28;
    r.Str(1185, Text(1185, 40));
    r.Str(1226, Text(1226, 40));
    r.Str(1267, Text(1267, 40));
    r.Str(1308, Text(1308, 40));
    r.Str(1349, Text(1349, 40));
    r.B[1390] = 0x29, r.B[1391] = 0x2A, r.B[1392] = 0x2B;
    return r;
}

// What RemoteAccess 2.00 holds after Ra110Whole, offset by offset; everything else is zero.
Record Ra200FromRa110() {
    Record e(2363);
    SameOffsetFieldsInRa200(e);
    Block(e, 2, 2, 168);
    e.Str(507, Text(929, 35));
    e.Str(543, Text(965, 80));
    e.L(624, Checksum123456789);
    e.B[675] = 0x11;
    e.B[676] = 0x17;
    e.B[725] = 0x16;
    e.W(726, 0x18);
    for (std::size_t i = 0; i < 25; i++)
        e.W(728 + 2 * i, 0x40 + i);
    e.Str(1128, Text(1046, 8));
    e.Str(1137, Text(1080, 8));
    e.Str(1146, Text(1089, 8));
    e.B[1155] = 0x21;
    e.B[1156] = 0x24;
    e.B[1157] = 0x25;
    e.Str(1158, Text(1103, 35));
    e.W(1194, 0x22);
    e.W(1196, 0x23);
    Block(e, 1257, 399, 19);
    e.Str(1307, Text(453, 5));
    e.L(1313, ChecksumAbc);
    e.B[1317] = 0x1B;
    e.W(1318, Word(476));
    for (std::size_t i = 0; i < 50; i++)
        e.Str(1320 + 9 * i, Text(478 + 9 * i, 8));
    e.B[1770] = 0x1C;
    e.B[1971] = 0x26;
    e.B[1972] = 0x27;
    e.B[1973] = 0x28;
    e.Str(1974, Text(1185, 40));
    e.Str(2015, Text(1226, 40));
    e.Str(2056, Text(1267, 40));
    e.Str(2097, Text(1308, 40));
    e.Str(2138, Text(1349, 40));
    e.B[2179] = 0x29;
    e.B[2180] = 0x2A;
    e.B[2181] = 0x2B;
    return e;
}

// The fields both QuickBBS versions hold; attribute is the byte at 360 (bit 6: female).
Record QbbsWhole(std::size_t size, uint8_t attribute) {
    Record r(size, uint32_t(size)); // noise in every byte no field names
    SameOffsetFields(r);
    r.Str(303, "abc"); // password
    r.B[360] = attribute;
    r.B[453] = 0x1B;                     // wants chat
    r.B[454] = 0x1C;                     // menu stack pointer
    for (std::size_t i = 0; i < 21; i++) // 21 entries: 455 + 21 * 9 = 644
        r.Str(455 + 9 * i, Text(455 + 9 * i, 8));
    return r;
}

// What RemoteAccess 2.00 holds after QbbsWhole, offset by offset.
Record Ra200FromQbbs(uint8_t attribute) {
    Record e(2363);
    SameOffsetFieldsInRa200(e);
    e.Str(507, Text(241, 35)); // the handle is the name
    e.L(624, ChecksumAbc);
    e.B[675] = attribute;
    e.B[1202] = (attribute & 0x40) ? 2 : 1;
    e.B[1317] = 0x1B;
    for (std::size_t i = 0; i < 21; i++)
        e.Str(1320 + 9 * i, Text(455 + 9 * i, 8));
    e.B[1770] = 0x1C;
    return e;
}

TEST_F(ExitInfoTest, EveryFieldOfEachOlderLayoutLandsAtItsRa200Offset) {
    struct Case {
        const char* Layout;
        Record Host;
        Record Expected; // the RemoteAccess 2.00 record
        Record Back;     // the host's record after the way back
    };
    Record qbbs275 = QbbsWhole(644, 0x51);           // female
    qbbs275.L(395, PackedDate(1985, 3, 1) | 0x6B2A); // birth date, with a time of day
    Record from275 = Ra200FromQbbs(0x51);
    from275.Str(1137, "03-01-85");
    Record qbbs276 = QbbsWhole(702, 0x11); // male
    qbbs276.B[650] = 0x2C;
    qbbs276.Str(651, Text(651, 48));
    qbbs276.B[700] = 0x2D;
    Record from276 = Ra200FromQbbs(0x11);
    from276.B[1971] = 0x2C;
    from276.Str(2182, Text(651, 48));
    Record back275 = qbbs275; // the birth date goes back packed with the time 00:00:00
    back275.L(395, PackedDate(1985, 3, 1));
    Record back276 = qbbs276; // and the last byte of QuickBBS 2.76 is cleared
    back276.B[700] = 0;
    Case cases[] = {
        {"RA 1.10", Ra110Whole(), Ra200FromRa110(), Ra110Whole()},
        {"QBBS 2.75", qbbs275, from275, back275},
        {"QBBS 2.76", qbbs276, from276, back276},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Layout);
        CallerInfo.ExitInfoConverted = false;
        WriteBytes(ExitInfo(), c.Host.B);
        ASSERT_EQ(Convert(), -1);
        const Bytes ra = ReadBytes(ExitInfo());
        EXPECT_TRUE(ra == c.Expected.B) << Differences(ra, c.Expected.B);
        // And back: the host gets its own record again, every byte of it.
        ASSERT_EQ(Convert(), -1);
        const Bytes back = ReadBytes(ExitInfo());
        EXPECT_TRUE(back == c.Back.B) << Differences(back, c.Back.B);
    }
}

// ---------------------------------------------------------------------------------------------
// Recognition

TEST_F(ExitInfoTest, Ra200IsLeftAsItIs) {
    Record own(2363, 200);
    WriteBytes(ExitInfo(), own.B);
    ASSERT_EQ(Convert(), -1);
    EXPECT_EQ(CallerInfo.BbsType, BbsKind::RemoteAccess200);
    EXPECT_FALSE(CallerInfo.ExitInfoConverted);
    EXPECT_EQ(ReadBytes(ExitInfo()), own.B);
    EXPECT_EQ(LogMessages(DebugLog()),
              (std::vector<std::string>{"ExitInfo.BBS Conversion Routines",
                                        "RA V2.00 Exitinfo.bbs - No Change Required"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 2);
}

TEST_F(ExitInfoTest, UnknownSizesAreNotConvertedNorLogged) {
    for (std::size_t size : {std::size_t(1000), std::size_t(0), std::size_t(2364)}) {
        SCOPED_TRACE(size);
        fs::remove(DebugLog());
        Record odd(size, 7);
        WriteBytes(ExitInfo(), odd.B);
        ASSERT_EQ(Convert(), -1);
        EXPECT_EQ(CallerInfo.BbsType, BbsKind::None);
        EXPECT_FALSE(CallerInfo.ExitInfoConverted);
        EXPECT_EQ(ReadBytes(ExitInfo()), odd.B);
        EXPECT_EQ(LogMessages(DebugLog()),
                  (std::vector<std::string>{"ExitInfo.BBS Conversion Routines"}));
    }
}

TEST_F(ExitInfoTest, MissingExitInfoEndsWithCode5) {
    EXPECT_EQ(Convert(), 5);
    // The sysop is told on standard error too, with what to do; the debug log has that line.
    EXPECT_EQ(LogMessages(DebugLog()),
              (std::vector<std::string>{
                  "ExitInfo.BBS Conversion Routines", "ExitInfo.BBS Not Found!",
                  "no EXITINFO.BBS beside the DORINFO drop file dorinfo1.def: a DORINFO call needs "
                  "the board's user record there; have the board write it, or give the board's "
                  "DOOR32.SYS or DOOR.SYS"}));
}

TEST_F(ExitInfoTest, ADirectoryInPlaceOfExitInfoIsNoRecord) {
    fs::create_directory(ExitInfo());
    int code = Convert();
    EXPECT_TRUE(code == -1 || code == 5) << code;
    EXPECT_FALSE(CallerInfo.ExitInfoConverted);
    EXPECT_TRUE(fs::is_directory(ExitInfo()));
}

TEST_F(ExitInfoTest, LogIsSilentWhenDebugLogIsOff) {
    CallerInfo.DebugLog = false;
    WriteBytes(ExitInfo(), Ra110Fixture().B);
    ASSERT_EQ(Convert(), -1);
    ASSERT_EQ(Convert(), -1);
    EXPECT_FALSE(fs::exists(DebugLog()));
}

TEST_F(ExitInfoTest, FileNamesOfAnyCaseAreFound) {
    Record host = Ra110Fixture();
    WriteBytes(Dir / "exitinfo.bbs", host.B);
    ASSERT_EQ(Convert(), -1);
    ASSERT_EQ(Convert(), -1);
    EXPECT_EQ(ReadBytes(Dir / "exitinfo.bbs"), host.B);
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 2)
        << "one EXITINFO.BBS and the debug log, no second spelling";
}

// ---------------------------------------------------------------------------------------------
// Bad files: every failure ends with code 5 and its "Error " line, and the host's record is
// never lost.

TEST_F(ExitInfoTest, ForwardFailuresLeaveTheHostsFileWhole) {
    struct Case {
        const char* Blocker; // a directory made under this name
        const char* LastLine;
    };
    const Case cases[] = {
        {"EXITINFO.110", " Trying To Create EXITINFO.110  (Temp File)"},
        {"EXITINFO.$10", " Trying To Create EXITINFO.110  (Temp File)"},
        {"EXITINFO.$$$", " Trying To Create EXITINFO.BBS  (RA 2.00)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Blocker);
        ClearDir();
        Record host = Ra110Fixture();
        WriteBytes(ExitInfo(), host.B);
        fs::create_directory(Dir / c.Blocker);
        CallerInfo.ExitInfoConverted = false;

        EXPECT_EQ(Convert(), 5);
        EXPECT_FALSE(CallerInfo.ExitInfoConverted);
        EXPECT_EQ(ReadBytes(ExitInfo()), host.B);
        std::string last = LogMessages(DebugLog()).back();
        EXPECT_EQ(last.substr(0, 6), "Error ");
        EXPECT_NE(last.find(c.LastLine), std::string::npos) << last;
    }
}

TEST_F(ExitInfoTest, BackwardFailuresKeepTheBackupAndAWholeRecord) {
    struct Case {
        const char* Name;
        std::function<void(const fs::path&)> Spoil;
        int Code;
        const char* LastLine; // nullptr for a run-time error
        bool BackupIntact;    // the spoiling left the host's backup as it was
    };
    const Case cases[] = {
        {"backup truncated", [](const fs::path& d) { fs::resize_file(d / "EXITINFO.110", 100); }, 5,
         "Error 100 Trying To Read ExitInfo.110", false},
        {"backup a directory",
         [](const fs::path& d) {
             fs::remove(d / "EXITINFO.110");
             fs::create_directory(d / "EXITINFO.110");
         },
         5, "Error 5 Trying To Open ExitInfo.110", false},
        {"temporary blocked", [](const fs::path& d) { fs::create_directory(d / "EXITINFO.$$$"); },
         5, " Trying To Open EXITINFO.BBS  (RA 1.10)", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ClearDir();
        ResetDoorWorld();
        CallerInfo.ProgramDir = Dir.string() + "/";
        CallerInfo.DebugLog = true;
        Record host = Ra110Fixture();
        WriteBytes(ExitInfo(), host.B);
        ASSERT_EQ(Convert(), -1);
        c.Spoil(Dir);
        Bytes before = ReadBytes(ExitInfo());

        EXPECT_EQ(Convert(), c.Code);
        EXPECT_EQ(ErrorAddrSet, c.LastLine == nullptr);
        EXPECT_EQ(ReadBytes(ExitInfo()), before) << "EXITINFO.BBS is not touched";
        if (c.BackupIntact) {
            EXPECT_EQ(ReadBytes(Dir / "EXITINFO.110"), host.B) << "the host's record is kept";
        } else {
            EXPECT_TRUE(fs::exists(Dir / "EXITINFO.110"));
        }
        if (c.LastLine) {
            std::string last = LogMessages(DebugLog()).back();
            EXPECT_EQ(last.substr(0, 6), "Error ");
            EXPECT_NE(last.find(c.LastLine), std::string::npos) << last;
        }
        EXPECT_FALSE(fs::is_regular_file(Dir / "EXITINFO.$$$")) << "no temporary left behind";
    }
}

// Another program removed or cut the working record during the call: the board still gets its
// own record back whole, the one it gave, from the backup; the event is logged.
TEST_F(ExitInfoTest, AWorkingRecordGoneOrBrokenAtTheEndIsTakenFromTheBackup) {
    const std::pair<const char*, std::function<void(const fs::path&)>> spoils[] = {
        {"removed", [](const fs::path& d) { fs::remove(d / "EXITINFO.BBS"); }},
        {"truncated", [](const fs::path& d) { fs::resize_file(d / "EXITINFO.BBS", 10); }},
    };
    for (const auto& [name, spoil] : spoils) {
        SCOPED_TRACE(name);
        ClearDir();
        ResetDoorWorld();
        CallerInfo.ProgramDir = Dir.string() + "/";
        CallerInfo.DebugLog = true;
        Record host = Ra110Fixture();
        WriteBytes(ExitInfo(), host.B);
        ASSERT_EQ(Convert(), -1);
        spoil(Dir);
        EXPECT_EQ(Convert(), -1);
        EXPECT_FALSE(ErrorAddrSet);
        EXPECT_EQ(ReadBytes(ExitInfo()), host.B);
        EXPECT_FALSE(fs::exists(Dir / "EXITINFO.110"));
        const Bytes log = ReadBytes(Dir / "ERROR01.LOG");
        EXPECT_NE(
            std::string(log.begin(), log.end()).find("EXITINFO.BBS Missing Or Broken (Error "),
            std::string::npos);
    }
}

// A call killed before its end left the record in the RemoteAccess 2.00 layout and the board's
// original beside it: the next start puts it back first, then converts as usual.
TEST_F(ExitInfoTest, ABackupLeftByAKilledCallIsPutBackAtTheNextStart) {
    Record host = Qbbs276Fixture();
    WriteBytes(ExitInfo(), host.B);
    ASSERT_EQ(Convert(), -1);
    const Bytes converted = ReadBytes(ExitInfo());
    Bytes restored = host.B;
    restored[700] = 0;
    // Killed: nothing more happened. A new door starts on the same node directory.
    ResetDoorWorld();
    CallerInfo.ProgramDir = Dir.string() + "/";
    CallerInfo.DebugLog = true;
    ASSERT_EQ(Convert(), -1);
    EXPECT_EQ(CallerInfo.BbsType, BbsKind::QuickBbs276);
    EXPECT_TRUE(CallerInfo.ExitInfoConverted);
    EXPECT_EQ(ReadBytes(ExitInfo()), converted);
    EXPECT_EQ(ReadBytes(Dir / "EXITINFO.276"), restored) << "the board's record, put back";
    const std::vector<std::string> log = LogMessages(DebugLog());
    EXPECT_EQ(std::count(log.begin(), log.end(), "RA V2.00 Exitinfo.bbs - No Change Required"), 0);
    const Bytes errors = ReadBytes(Dir / "ERROR01.LOG");
    EXPECT_NE(std::string(errors.begin(), errors.end())
                  .find("Backup Left By An Earlier Call Put Back: ExitInfo.276"),
              std::string::npos);
    // Its end gives the board its layout back, as every end does.
    ASSERT_EQ(Convert(), -1);
    EXPECT_EQ(ReadBytes(ExitInfo()), restored);
}

// A backup an earlier call left goes back only over the very record the door made from it;
// beside any other record it is stale: logged and removed, and the record there is used.
TEST_F(ExitInfoTest, ABackupLeftBehindIsPutBackOnlyOverTheRecordTheDoorMadeFromIt) {
    const Record board = Qbbs276Fixture();
    Bytes restored = board.B;
    restored[700] = 0;
    const auto killedCall = [&] { // converted at the start, then killed
        WriteBytes(ExitInfo(), board.B);
        ASSERT_EQ(Convert(), -1);
        ResetDoorWorld();
        CallerInfo.ProgramDir = Dir.string() + "/";
        CallerInfo.DebugLog = true;
    };
    const Bytes fresh276 = Qbbs276Fixture().B;
    struct Case {
        const char* Name;
        std::function<void()> Prepare;
        int Code;
        BbsKind Kind;
        bool RecordKept;   // EXITINFO.BBS after the start is the record that was there
        const char* Event; // in the .LOG file; nullptr: none
        std::vector<std::pair<const char*, Bytes>> Backups; // after the start; no other
    };
    const Case cases[] = {
        {"the door's own record: a killed call",
         killedCall,
         -1,
         BbsKind::QuickBbs276,
         true,
         "Backup Left By An Earlier Call Put Back: ExitInfo.276",
         {{"EXITINFO.276", restored}}},
        {"a fresh RA 2.00 record from the board",
         [&] {
             killedCall();
             Bytes record = ReadBytes(ExitInfo());
             record[1293] ^= 1; // the time limit of the new call
             WriteBytes(ExitInfo(), record);
         },
         -1,
         BbsKind::RemoteAccess200,
         true,
         "Stale Backup Left By An Earlier Call Removed: ExitInfo.276",
         {}},
        {"a .275 beside a fresh QuickBBS 2.76 record",
         [&] {
             WriteBytes(ExitInfo(), fresh276);
             WriteBytes(Dir / "EXITINFO.275", Qbbs275Fixture().B);
         },
         -1,
         BbsKind::QuickBbs276,
         false,
         "Stale Backup Left By An Earlier Call Removed: ExitInfo.275",
         {{"EXITINFO.276", fresh276}}},
        {"a broken record",
         [&] {
             killedCall();
             fs::resize_file(ExitInfo(), 1000);
         },
         -1,
         BbsKind::None,
         true,
         "Stale Backup Left By An Earlier Call Removed: ExitInfo.276",
         {}},
        {"no record",
         [&] { WriteBytes(Dir / "EXITINFO.276", board.B); },
         5,
         BbsKind::None,
         true,
         nullptr,
         {{"EXITINFO.276", board.B}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ClearDir();
        ResetDoorWorld();
        CallerInfo.ProgramDir = Dir.string() + "/";
        CallerInfo.DebugLog = true;
        c.Prepare();
        const Bytes before = ReadBytes(ExitInfo());

        EXPECT_EQ(Convert(), c.Code);
        EXPECT_EQ(CallerInfo.BbsType, c.Kind);
        if (c.RecordKept) {
            EXPECT_EQ(ReadBytes(ExitInfo()), before);
        }
        for (const char* backup : {"EXITINFO.110", "EXITINFO.275", "EXITINFO.276"}) {
            SCOPED_TRACE(backup);
            auto kept = std::find_if(c.Backups.begin(), c.Backups.end(),
                                     [&](const auto& b) { return std::string(b.first) == backup; });
            if (kept == c.Backups.end()) {
                EXPECT_FALSE(fs::exists(Dir / backup));
            } else {
                EXPECT_EQ(ReadBytes(Dir / backup), kept->second);
            }
        }
        const std::string events = ReadText(Dir / "ERROR01.LOG");
        if (c.Event) {
            EXPECT_NE(events.find(c.Event), std::string::npos) << events;
        } else {
            EXPECT_EQ(events, "");
        }
    }
}

// Put in the record's place during the call, a link is neither read nor written through: the
// board gets its own record from the backup, where the link stood.
TEST_F(ExitInfoTest, ALinkInPlaceOfTheWorkingRecordIsReplacedByTheBoardsRecord) {
    const Record host = Ra110Fixture();
    WriteBytes(ExitInfo(), host.B);
    ASSERT_EQ(Convert(), -1);
    const Bytes outside = Record(Ra200Size, 99).B;
    WriteBytes(Dir / "outside", outside);
    fs::remove(ExitInfo());
    fs::create_symlink(Dir / "outside", ExitInfo());

    EXPECT_EQ(Convert(), -1);
    EXPECT_FALSE(fs::is_symlink(ExitInfo()));
    EXPECT_EQ(ReadBytes(ExitInfo()), host.B);
    EXPECT_EQ(ReadBytes(Dir / "outside"), outside);
    EXPECT_FALSE(fs::exists(Dir / "EXITINFO.110"));
    EXPECT_NE(ReadText(Dir / "ERROR01.LOG").find("Link Refused: EXITINFO.BBS"), std::string::npos);
}

// A link in the record's place would be replaced by the converted file: it is refused.
TEST_F(ExitInfoTest, ALinkInPlaceOfExitInfoIsRefusedNotReplaced) {
    Record host = Ra110Fixture();
    WriteBytes(Dir / "board-record", host.B);
    fs::create_symlink(Dir / "board-record", ExitInfo());
    EXPECT_EQ(Convert(), 5);
    EXPECT_TRUE(fs::is_symlink(ExitInfo()));
    EXPECT_EQ(ReadBytes(Dir / "board-record"), host.B);
    EXPECT_FALSE(fs::exists(Dir / "EXITINFO.110"));
    EXPECT_EQ(LogMessages(DebugLog()).back(), "Error 5 Trying To Open EXITINFO.BBS");
}

TEST_F(ExitInfoTest, OnlyTheBackupOfTheHostsLayoutGoesBack) {
    Record host = Ra110Fixture();
    WriteBytes(ExitInfo(), host.B);
    ASSERT_EQ(Convert(), -1);
    Record stale = Qbbs275Fixture();
    WriteBytes(Dir / "EXITINFO.275", stale.B); // put there by some other program
    ASSERT_EQ(Convert(), -1);
    EXPECT_EQ(ReadBytes(ExitInfo()), host.B);
    EXPECT_EQ(ReadBytes(Dir / "EXITINFO.275"), stale.B);
}

TEST_F(ExitInfoTest, RandomRecordsOfEveryLayoutNeverBreakTheDoor) {
    for (std::size_t size : {Qbbs275Size, Qbbs276Size, Ra110Size}) {
        for (uint32_t seed = 1; seed <= 20; seed++) {
            SCOPED_TRACE(size);
            SCOPED_TRACE(seed);
            ResetDoorWorld();
            Record noise(size, seed);
            WriteBytes(ExitInfo(), noise.B);
            ASSERT_EQ(Convert(), -1);
            EXPECT_EQ(ReadBytes(ExitInfo()).size(), 2363u);
            ASSERT_EQ(Convert(), -1);
            EXPECT_EQ(ReadBytes(ExitInfo()).size(), size);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// A door killed at any moment of either conversion leaves EXITINFO.BBS whole.

int StepsSeen = 0;
int KillAtStep = 0;
void CountSteps() {
    StepsSeen++;
}
void KillAtChosenStep() {
    if (++StepsSeen == KillAtStep) ::kill(::getpid(), SIGKILL);
}
void PauseAtSteps() {
    ::usleep(150);
}

// Runs the conversion in a child that is killed at a file step, or after a delay (in
// microseconds) while it pauses at every step. Returns whether the child was killed.
bool ConvertInKilledChild(int step, unsigned delayMicros) {
    pid_t pid = ::fork();
    if (pid == 0) {
        StepsSeen = 0;
        KillAtStep = step;
        ExitInfoConversion.FileStepHook = step > 0 ? KillAtChosenStep : PauseAtSteps;
        try {
            ConvertExitInfo();
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(0);
    }
    if (step == 0) {
        ::usleep(delayMicros);
        ::kill(pid, SIGKILL);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFSIGNALED(status);
}

class ExitInfoKillTest : public ExitInfoTest {
  protected:
    // Kills the conversion from state start at every file step and at varied instants; after
    // each kill EXITINFO.BBS must be one of the two whole records.
    void KillEverywhere(const std::function<void()>& start, const Bytes& before,
                        const Bytes& after) {
        start();
        StepsSeen = 0;
        ExitInfoConversion.FileStepHook = CountSteps;
        ASSERT_EQ(Convert(), -1);
        ExitInfoConversion.FileStepHook = nullptr;
        int steps = StepsSeen;
        ASSERT_EQ(ReadBytes(ExitInfo()), after);
        ASSERT_GE(steps, 8);

        std::mt19937 random(2363);
        int killedMidway = 0;
        for (int attempt = 1; attempt <= steps + 150; attempt++) {
            start();
            int step = attempt <= steps ? attempt : 0;
            bool killed = ConvertInKilledChild(step, unsigned(random() % 4000));
            SCOPED_TRACE(attempt);
            Bytes now = ReadBytes(ExitInfo());
            ASSERT_TRUE(now == before || now == after)
                << "EXITINFO.BBS of " << now.size() << " bytes after a kill at step " << step;
            if (killed && now == before) killedMidway++;
        }
        EXPECT_GT(killedMidway, 0);
    }
};

TEST_F(ExitInfoKillTest, ForwardConversion) {
    Record host = Ra110Fixture();
    Bytes converted;
    {
        WriteBytes(ExitInfo(), host.B);
        ASSERT_EQ(Convert(), -1);
        converted = ReadBytes(ExitInfo());
    }
    KillEverywhere(
        [&] {
            fs::remove(Dir / "EXITINFO.110");
            WriteBytes(ExitInfo(), host.B);
            CallerInfo.ExitInfoConverted = false;
        },
        host.B, converted);
}

TEST_F(ExitInfoKillTest, BackConversion) {
    Record host = Qbbs276Fixture();
    WriteBytes(ExitInfo(), host.B);
    ASSERT_EQ(Convert(), -1);
    Bytes converted = ReadBytes(ExitInfo());
    Bytes restored = host.B;
    restored[700] = 0;
    KillEverywhere(
        [&] {
            WriteBytes(ExitInfo(), converted);
            WriteBytes(Dir / "EXITINFO.276", host.B);
            CallerInfo.ExitInfoConverted = true;
            CallerInfo.BbsType = BbsKind::QuickBbs276;
            ExitInfoConversion = ExitInfoConversionState();
        },
        converted, restored);
}

} // namespace
