// Terminal key decoding, and the keyboard reading standard input (a pipe here) through it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>

#include "platform/console.h"
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "platform/readiness.h"
#include "platform/screen.h"
#include "unit/support/io_uring_host.h"

namespace {

std::string Ext(uint8_t scan) {
    return std::string(1, '\0') + char(scan);
}

// Feeds the bytes, then lets an unfinished sequence settle.
std::string Decode(std::string_view bytes, bool* ctrlBreak = nullptr) {
    KeyDecoder d;
    std::string keys;
    bool brk = false;
    for (char c : bytes)
        KeyDecoderFeed(d, uint8_t(c), keys, &brk);
    KeyDecoderSettle(d, keys);
    if (ctrlBreak) *ctrlBreak = brk;
    return keys;
}

TEST(KeyDecoder, TerminalSequencesBecomePcKeys) {
    // clang-format off
    struct Case {
        std::string Bytes, Keys;
    } cases[] = {
        {"az09 ~\r\b\x7f\t", "az09 ~\r\b\x7f\t"},
        {"\x1bOP", Ext(0x3B)},     {"\x1bOQ", Ext(0x3C)},      {"\x1bOR", Ext(0x3D)},
        {"\x1bOS", Ext(0x3E)},     {"\x1b[11~", Ext(0x3B)},    {"\x1b[12~", Ext(0x3C)},
        {"\x1b[13~", Ext(0x3D)},   {"\x1b[14~", Ext(0x3E)},    {"\x1b[15~", Ext(0x3F)},
        {"\x1b[17~", Ext(0x40)},   {"\x1b[18~", Ext(0x41)},    {"\x1b[19~", Ext(0x42)},
        {"\x1b[20~", Ext(0x43)},   {"\x1b[21~", Ext(0x44)},    {"\x1b[[A", Ext(0x3B)},
        {"\x1b[[B", Ext(0x3C)},    {"\x1b[[E", Ext(0x3F)},     {"\x1b[1;2P", Ext(0x3B)},
        {"\x1b[15;5~", Ext(0x3F)}, {"\x1b[23~", Ext(0x85)},    {"\x1b[24~", Ext(0x86)},
        {"\x1b" "d", Ext(ScanAltD)}, {"\x1b" "D", Ext(ScanAltD)}, {"\x1bq", Ext(0x10)},
        {"\x1bm", Ext(0x32)},      {"\x1bz", Ext(0x2C)},       {"\x1b" "1", Ext(0x78)},
        {"\x1b" "0", Ext(0x81)},
        {"\x1b[A", Ext(0x48)},     {"\x1b[B", Ext(0x50)},      {"\x1b[C", Ext(0x4D)},
        {"\x1b[D", Ext(0x4B)},     {"\x1bOA", Ext(0x48)},      {"\x1bOD", Ext(0x4B)},
        {"\x1b[1;5A", Ext(0x48)},  {"\x1b[H", Ext(0x47)},      {"\x1b[F", Ext(0x4F)},
        {"\x1bOH", Ext(0x47)},     {"\x1b[1~", Ext(0x47)},     {"\x1b[2~", Ext(0x52)},
        {"\x1b[3~", Ext(0x53)},    {"\x1b[4~", Ext(0x4F)},     {"\x1b[5~", Ext(0x49)},
        {"\x1b[6~", Ext(0x51)},    {"\x1b[Z", Ext(0x0F)},      {"\x1bOM\x1bOp\x1bOj", "\r0*"},
        {std::string(1, '\0'), Ext(0x03)},                     // Ctrl-@
        {"\xc3\xa9", "\x82"},      {"\xe2\x96\x91", "\xb0"},   {"\xe2\x95\x94", "\xc9"},
        {"\xc2\xa0", "\xff"},                                  // no-break space is 0xFF
        {"\xe2\x82\xac", ""},                                  // € has no CP437 form
        {"\xe2\x99\xaa", ""},                                  // ♪ is CP437 0x0D: not a CR
        {"\x1b", "\x1b"},                                      // lone ESC, settled
        {"\x1b\x1b", "\x1b\x1b"},
        {"\x1b\r", "\x1b\r"},
        {"\x1bO", Ext(0x18)},                                  // ESC O and nothing: Alt-O
        {"a\x1b[B\x1bOSb", "a" + Ext(0x50) + Ext(0x3E) + "b"},
    };
    // clang-format on
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.Bytes), c.Keys) << ::testing::PrintToString(c.Bytes);
}

TEST(KeyDecoder, LoneEscapeWaitsForTheSettle) {
    KeyDecoder d;
    std::string keys;
    KeyDecoderFeed(d, 0x1b, keys, nullptr);
    EXPECT_TRUE(keys.empty());
    EXPECT_TRUE(KeyDecoderBusy(d));
    KeyDecoderSettle(d, keys);
    EXPECT_EQ(keys, "\x1b");
    EXPECT_FALSE(KeyDecoderBusy(d));
    KeyDecoderFeed(d, 'x', keys, nullptr);
    EXPECT_EQ(keys, "\x1bx");
}

TEST(KeyDecoder, SequenceSplitAcrossFeedsResumes) {
    const std::string bytes = "\x1b[18~\x1b"
                              "d\xe2\x96\x91"
                              "q";
    const std::string want = Ext(0x41) + Ext(0x20) +
                             "\xb0"
                             "q";
    for (size_t cut = 0; cut <= bytes.size(); cut++) {
        KeyDecoder d;
        std::string keys;
        for (size_t i = 0; i < cut; i++)
            KeyDecoderFeed(d, uint8_t(bytes[i]), keys, nullptr);
        std::string first = keys;
        for (size_t i = cut; i < bytes.size(); i++)
            KeyDecoderFeed(d, uint8_t(bytes[i]), keys, nullptr);
        EXPECT_EQ(keys, want) << "cut at " << cut;
        EXPECT_EQ(want.compare(0, first.size(), first), 0) << "cut at " << cut;
        EXPECT_FALSE(KeyDecoderBusy(d));
    }
}

TEST(KeyDecoder, CtrlCIsABreakNotAKey) {
    bool brk = false;
    EXPECT_EQ(Decode("a\x03"
                     "b",
                     &brk),
              "ab");
    EXPECT_TRUE(brk);
    EXPECT_EQ(Decode("\x1b[1\x03", &brk), ""); // also inside a sequence
    EXPECT_TRUE(brk);
}

TEST(KeyDecoder, GarbageIsDroppedWithoutLosingWhatFollows) {
    struct Case {
        std::string Bytes, Keys;
    } cases[] = {
        {"\xff"
         "a\xfe\x80"
         "b",
         "ab"},
        {"\x1b[12\r", "\r"},                             // unfinished, a control ends it
        {"\x1b[99~a", "a"},                              // unknown
        {"\x1b[?1;2cz", "z"},                            // a terminal's answer is no key
        {"\x1b[" + std::string(300, '1') + "~yz", "yz"}, // overlong, dropped to its final byte
        {"\x1b[" + std::string(300, ';') + "\rk", "\rk"},
        {"\x1b[[\x1b[[Cw", Ext(0x3D) + "w"},
        {"\x1bO\x01"
         "a",
         "\x01"
         "a"},
        {"\xc3(", "("}, // broken UTF-8
        {"\xc0\xaf\xe0\x80\xaf\xc1\xbf"
         "a",
         "a"}, // overlong forms
        {"\xed\xa0\x80"
         "b",
         "b"}, // a surrogate
        {"\xf4\x90\x80\x80"
         "c",
         "c"}, // beyond U+10FFFF
        {"\xe2\x96"
         "d",
         "d"}, // unfinished character
        {"\x1b\xc3\xa9", "\x1b\x82"},
        {std::string("\x1b[\0", 3) + "e", Ext(0x03) + "e"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Decode(c.Bytes), c.Keys) << ::testing::PrintToString(c.Bytes);

    // Random bytes never leave the decoder stuck: after a settle it reads keys again.
    std::mt19937 rng(7);
    KeyDecoder d;
    std::string keys;
    bool brk;
    for (int i = 0; i < 200000; i++)
        KeyDecoderFeed(d, uint8_t(rng()), keys, &brk);
    KeyDecoderSettle(d, keys);
    EXPECT_LE(d.Pending.size(), 16u);
    keys.clear();
    for (char c : std::string("\x1b[A"
                              "ok"))
        KeyDecoderFeed(d, uint8_t(c), keys, &brk);
    EXPECT_EQ(keys, Ext(0x48) + "ok");
}

TEST(KeyDecoder, AltScanCodesFollowTheQwertyRows) {
    const std::string rows[] = {"qwertyuiop", "asdfghjkl", "zxcvbnm"};
    const uint8_t first[] = {0x10, 0x1E, 0x2C};
    for (int r = 0; r < 3; r++)
        for (size_t i = 0; i < rows[r].size(); i++) {
            EXPECT_EQ(AltScanCode(uint8_t(rows[r][i])), first[r] + i) << rows[r][i];
            EXPECT_EQ(AltScanCode(uint8_t(rows[r][i] - 32)), first[r] + i) << rows[r][i];
        }
    EXPECT_EQ(AltScanCode('-'), 0x82);
    EXPECT_EQ(AltScanCode('='), 0x83);
    EXPECT_EQ(AltScanCode(','), 0);
}

// Standard input replaced by a pipe for the length of a test; looked at through its readiness
// watch (the parameter true) or polled on every look as on a host without io_uring.
struct KeyboardPipe : ::testing::TestWithParam<bool> {
    int savedStdin = -1;
    int writeEnd = -1;
    void SetUp() override {
        if (GetParam() && !HostHasIoUring()) GTEST_SKIP() << "io_uring is not available here";
        ReadinessSetAvailable(GetParam());
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        savedStdin = dup(0);
        dup2(fds[0], 0);
        close(fds[0]);
        writeEnd = fds[1];
        ConsoleUseMemory();
        ScreenReset(LocalScreen);
        KeyboardStart(false);
        ASSERT_EQ(ReadinessRingFd() >= 0, GetParam()); // the watch is in use, or there is none
    }
    void TearDown() override {
        KeyboardUseScript();
        ReadinessSetAvailable(true);
        if (writeEnd >= 0) close(writeEnd);
        dup2(savedStdin, 0);
        close(savedStdin);
    }
    void Send(std::string_view bytes) {
        ASSERT_EQ(write(writeEnd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    std::string ReadAll() {
        std::string keys;
        while (LocalKeyPressed())
            keys += char(LocalReadKey());
        return keys;
    }
};

TEST_P(KeyboardPipe, KeysFromStandardInputAreDecoded) {
    EXPECT_EQ(KeyboardWaitFd(), 0);
    EXPECT_FALSE(LocalKeyPressed());
    Send("ab\x1b[21~\xc3\xa9");
    EXPECT_EQ(ReadAll(), "ab" + Ext(ScanF10) + "\x82");
    Send("z");
    EXPECT_EQ(LocalReadKey(), 'z'); // waits for it: the byte is there
}

TEST_P(KeyboardPipe, LoneEscapeSettlesAfterTheWakeTime) {
    Send("\x1b");
    EXPECT_FALSE(LocalKeyPressed());
    unsigned wake = KeyboardWakeMilliseconds();
    EXPECT_LE(wake, KeySettleMilliseconds);
    usleep((wake + 5) * 1000);
    EXPECT_EQ(KeyboardWakeMilliseconds(), 0u);
    ASSERT_TRUE(LocalKeyPressed());
    EXPECT_EQ(LocalReadKey(), 27);
    EXPECT_EQ(KeyboardWakeMilliseconds(), ~0u);

    // An escape sequence whose rest comes in a second write, in time, stays one key.
    Send("\x1b[");
    EXPECT_FALSE(LocalKeyPressed());
    Send("B");
    EXPECT_EQ(ReadAll(), Ext(ScanDown));

    // LocalReadKey waits out the settle time by itself.
    Send("\x1b");
    EXPECT_EQ(LocalReadKey(), 27);
}

TEST_P(KeyboardPipe, EndOfThePipeStopsPolling) {
    Send("x\x1b");
    close(writeEnd);
    writeEnd = -1;
    EXPECT_EQ(ReadAll(), "x\x1b"); // at the end nothing more can come: the ESC settles at once
    EXPECT_EQ(KeyboardWaitFd(), -1);
    EXPECT_FALSE(LocalKeyPressed());
    EXPECT_FALSE(KeyboardHasBufferedKeys());
    KeyboardScript("s"); // scripted keys still arrive
    EXPECT_EQ(ReadAll(), "s");
}

TEST_P(KeyboardPipe, AFloodOfKeysStaysBounded) {
    // 20000 keys in order arrive whole: the queue is refilled only when empty.
    std::string flood;
    for (int i = 0; i < 20000; i++)
        flood += char('a' + i % 26);
    Send(flood);
    EXPECT_EQ(ReadAll(), flood);
    // A read that decodes to more than the queue holds drops the rest, whole keys only.
    Send(std::string(4096, '\0'));
    std::string keys = ReadAll();
    EXPECT_EQ(keys.size(), KeyQueueLimit);
    for (size_t i = 0; i < keys.size(); i += 2)
        EXPECT_EQ(keys.substr(i, 2), Ext(ScanCtrlAt));
    Send("\xff\xff\x1b[1;2;3;4;5;6;7;8;9;10;11;12;13~k");
    EXPECT_EQ(ReadAll(), "k");
}

TEST_P(KeyboardPipe, CtrlBreakShowsCaretCAndHalts) {
    Send("\x03");
    try {
        LocalKeyPressed();
        ADD_FAILURE() << "no halt";
    } catch (const HaltUnwind& h) {
        EXPECT_EQ(h.Code, 255);
    }
    EXPECT_EQ(ScreenRowText(LocalScreen, 1).substr(0, 3), "^C ");
    EXPECT_EQ(LocalScreen.CursorRow, 2);
    EXPECT_EQ(LocalScreen.CursorColumn, 1);
    EXPECT_FALSE(LocalKeyPressed()); // the break was taken
}

TEST_P(KeyboardPipe, AKeyDuringOutputIsSeenAtALookOnceItCame) {
    for (int i = 0; i < 10000; i++)
        ASSERT_FALSE(LocalKeyPressedDuringOutput());
    Send("k");
    bool seen = false;
    for (int i = 0; i < 10000000 && !seen; i++)
        seen = LocalKeyPressedDuringOutput(); // a look once a millisecond at most
    ASSERT_TRUE(seen);
    EXPECT_EQ(LocalReadKey(), 'k');
    EXPECT_FALSE(LocalKeyPressed());
}

TEST_P(KeyboardPipe, ARunSkipsChecksOnlyWhileNothingCame) {
    // Watched and quiet, a run of a whole row needs no cut; polled, the look every 64 checks
    // cuts it. Once a byte came, a run ends before the next look, and that look finds the key.
    EXPECT_FALSE(LocalKeyPressed()); // a look that found nothing
    if (GetParam())
        EXPECT_GE(KeyChecksWithoutLook(), unsigned(ScreenColumns));
    else
        EXPECT_LT(KeyChecksWithoutLook(), 64u);
    SkipKeyChecks(KeyChecksWithoutLook() > 100 ? 100 : KeyChecksWithoutLook());
    Send("k");
    const unsigned skip = KeyChecksWithoutLook();
    EXPECT_LT(skip, 64u);
    SkipKeyChecks(skip);
    bool seen = false;
    for (int i = 0; i < 10000000 && !seen; i++)
        seen = LocalKeyPressedDuringOutput(); // a look once a millisecond at most
    ASSERT_TRUE(seen);
    EXPECT_EQ(LocalReadKey(), 'k');
}

INSTANTIATE_TEST_SUITE_P(Ways, KeyboardPipe, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& way) {
                             return way.param ? "Watched" : "PolledEveryLook";
                         });

TEST(Keyboard, BreakFromTheSignalOrTheScriptHaltsTheNextRead) {
    ConsoleUseMemory();
    KeyboardUseScript();
    KeyboardScript("k");
    KeyboardRaiseCtrlBreak();
    EXPECT_TRUE(KeyboardHasBufferedKeys());
    EXPECT_THROW(LocalReadKey(), HaltUnwind);
    EXPECT_EQ(LocalReadKey(), 'k');
    KeyboardScriptCtrlBreak();
    EXPECT_THROW(LocalKeyPressed(), HaltUnwind);
    EXPECT_TRUE(KeyboardScriptEmpty());
    EXPECT_EQ(LocalReadKey(), 0); // an empty script answers 0 rather than waiting for ever
    KeyboardScriptExtended(ScanF1);
    EXPECT_EQ(LocalReadKey(), 0);
    EXPECT_EQ(LocalReadKey(), ScanF1);
}

} // namespace
