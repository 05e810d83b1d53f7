// Key input: which keyboard wins, the sysop keys, waiting on the clock, line input with its key
// classes, the yes/no and any-key prompts, and hostile key streams.
#include "door/callerinfo.h"
#include "door/com.h"
#include "door/input.h"
#include "door/output.h"
#include "door/status.h"
#include "platform/charset.h"
#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/keyboard.h"
#include "platform/screen.h"
#include "platform/serial.h"
#include "unit/support/door_fixture.h"

#include <string>

namespace {

std::string TrimRight(std::string s) {
    // The empty test comes first because back() on an empty string is undefined; a row of 80
    // blanks therefore comes out as "".
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

class InputTest : public DoorFixture {
  protected:
    void SetUp() override {
        DoorFixture::SetUp();
        // ResetDoorWorld undoes this, so tests that reset midway and then read a line or wait set
        // the 60 minutes again.
        CallerInfo.MinutesLeft = 60;
    }
    std::string Row(int row) const { return TrimRight(ScreenRowText(LocalScreen, row)); }
    // Taking also empties the loopback's record, so each call yields just what was sent since the
    // one before. Some tests call it merely to discard earlier output.
    std::string Sent() { return LoopbackTakeSent(); }
};

// All four keys are queued before the first read, so the order L, R, S, M comes from each reader's
// preference: DoorGetKey takes L while R waits, and DoorReadKeyRaw takes R while M waits.
TEST_F(InputTest, GetKeyTakesTheLocalKeyFirstReadKeyRawTheCallersCharacter) {
    UseRemoteCaller(0);
    KeyboardScript("LM");
    LoopbackReceive("RS");
    EXPECT_EQ(DoorGetKey(), 'L');
    EXPECT_EQ(DoorReadKeyRaw(), 'R');
    EXPECT_EQ(DoorReadKeyRaw(), 'S');
    EXPECT_EQ(DoorGetKey(), 'M');
    EXPECT_FALSE(Keys.WaitingForKey);
}

TEST_F(InputTest, LocalCallIgnoresTheLine) {
    LoopbackReceive("R");
    KeyboardScript("L");
    EXPECT_EQ(DoorReadKeyRaw(), 'L');
    EXPECT_TRUE(ComCharWaiting()); // still there, never read in a local call
}

TEST_F(InputTest, ReceivedNulIsReturnedAsZero) {
    UseRemoteCaller(0);
    // The explicit length is needed: built from the literal alone, the string would end at the NUL
    // and nothing would be received.
    LoopbackReceive(std::string("\0", 1));
    EXPECT_EQ(DoorGetKey(), 0);
}

TEST_F(InputTest, ReadKeyRawGivesTheScanCodeOfAnExtendedKey) {
    KeyboardScriptExtended(0x48);
    EXPECT_EQ(DoorReadKeyRaw(), 0x48);
    // 0x48 is also the letter H, so the returned value alone cannot tell the two apart; this flag
    // does.
    EXPECT_TRUE(Keys.ExtendedKey);
}

TEST_F(InputTest, FunctionKeysPickTheStatusPageAndAreNotReturned) {
    DoorTick();
    Status.StatusLineOn = true;
    KeyboardScriptExtended(0x3C); // F2
    KeyboardScript("a");
    EXPECT_EQ(DoorGetKey(), 'a');
    // The page is the scan code less 0x3A: 0x3C gives 2, and 0x44 below gives 10.
    EXPECT_EQ(Status.StatusPage, 2);
    // The flag describes the key handed out, here the plain a, not the F2 consumed on the way to
    // it.
    EXPECT_FALSE(Keys.ExtendedKey);

    KeyboardScriptExtended(0x44); // F10: the bar goes off
    KeyboardScriptExtended(0x17); // Alt-I: no sysop key, ignored
    KeyboardScript("b");
    EXPECT_EQ(DoorGetKey(), 'b');
    EXPECT_EQ(Status.StatusPage, 10);
    EXPECT_FALSE(Status.StatusLineOn);
}

TEST_F(InputTest, AltDTogglesTheEchoOfARemoteCallOnly) {
    UseRemoteCaller(0);
    // A plain key follows each Alt-D because DoorGetKey handles the sysop key and goes on waiting;
    // the letter makes it return so that the echo can be checked between the two toggles.
    KeyboardScriptExtended(ScanAltD);
    KeyboardScript("1");
    KeyboardScriptExtended(ScanAltD);
    KeyboardScript("2");
    EXPECT_EQ(DoorGetKey(), '1');
    EXPECT_FALSE(Status.SnoopOn);
    EXPECT_EQ(DoorGetKey(), '2');
    EXPECT_TRUE(Status.SnoopOn);

    ResetDoorWorld(); // a local call: Alt-D always leaves the echo on
    // Starting from off, two toggles would end at off again. Ending at on shows that a local call
    // sets the echo instead of flipping it.
    Status.SnoopOn = false;
    KeyboardScriptExtended(ScanAltD);
    KeyboardScriptExtended(ScanAltD);
    KeyboardScript("3");
    EXPECT_EQ(DoorGetKey(), '3');
    EXPECT_TRUE(Status.SnoopOn);
}

// The clock reading at which a hook types a key, and whether it did.
uint64_t TypeAt = 0;
// Both variables are shared by the two hooks and outlive a test, so a test sets TypeAt and clears
// Typed before it installs a hook.
bool Typed = false;

void TypeOnTheLineAtTypeAt() {
    // The clock may step past TypeAt without landing on it, hence the >=. Typed keeps later calls
    // of the hook from queueing the key again.
    if (!Typed && ClockMilliseconds() >= TypeAt) {
        Typed = true;
        LoopbackReceive("k");
    }
}

void TypeLocallyAtTypeAt() {
    if (!Typed && ClockMilliseconds() >= TypeAt) {
        Typed = true;
        KeyboardScript("z");
    }
}

TEST_F(InputTest, WaitSleepsUntilTheKeyArrives) {
    UseRemoteCaller(0);
    TypeAt = ClockMilliseconds() + 42000;
    Typed = false;
    SetManualClockHook(TypeOnTheLineAtTypeAt);
    EXPECT_EQ(DoorGetKey(), 'k');
    EXPECT_GE(ClockMilliseconds(), TypeAt);
    EXPECT_LT(ClockMilliseconds(), TypeAt + 5000); // woke at the next slot at the latest
    EXPECT_EQ(Keys.InactivityLeft, 4);             // 12:01 passed while the door was waiting
    EXPECT_FALSE(Keys.WaitingForKey);
}

TEST_F(InputTest, ReadKeyRawWaitsForEitherKeyboard) {
    UseRemoteCaller(0);
    TypeAt = ClockMilliseconds() + 7000;
    Typed = false;
    // The call is remote but the key comes from the sysop's side: preferring the caller's line
    // does not stop DoorReadKeyRaw from waking for a local key.
    SetManualClockHook(TypeLocallyAtTypeAt);
    EXPECT_EQ(DoorReadKeyRaw(), 'z');
    EXPECT_GE(ClockMilliseconds(), TypeAt);
    EXPECT_FALSE(Keys.WaitingForKey);
}

TEST_F(InputTest, ReadLineModesMaskAndKeys) {
    struct Case {
        const char* Name;
        std::string Mask;
        uint16_t Mode, MaxLength;
        std::string Keys, Result, Echo;
    };
    const Case cases[] = {
        {"any text", "", 0, 40, "Hello there\r", "Hello there", "Hello there"},
        {"upper case, one letter", "", 1, 1, "yz\r", "Y", "Y\a"},
        {"backspace erases the letter", "", 1, 1, "y\b\r", "", "Y\b \b"},
        {"mask", "*", 1, 20, "pass\r", "PASS", "****"},
        {"mask cut to one character", "#!", 0, 5, "ab\r", "ab", "##"},
        {"digits only", "", 2, 5, "1a2-3 \r", "123", "123"},
        {"all three backspaces, also on an empty line", "", 0, 10,
         "\b\x10\x7f"
         "abc\x10\x7f"
         "d\b\r",
         "a", "abc\b \b\b \bd\b \b"},
        {"a line feed is no character", "", 0, 10, "\na\n\r", "a", "a"},
        {"ignored keys", "", 0, 10,
         "\x01\x06\x09\x0e\x0f\x11\x1b\x1c"
         "a\r",
         "a", "a"},
        {"bell, VT, FF and 1Dh-1Fh are ignored too", "", 1, 10, "\x07\x0b\x0cn\x1d\x1e\x1f~\r",
         "N~", "N~"},
        {"no room at all", "", 0, 0, "ab\r", "", "\a\a"},
    };
    for (const Case& c : cases) {
        ResetDoorWorld();
        CallerInfo.MinutesLeft = 60;
        UseRemoteCaller(0);
        LoopbackReceive(c.Keys);
        EXPECT_EQ(DoorReadLine(c.Mask, c.Mode, c.MaxLength), c.Result) << c.Name;
        EXPECT_EQ(Sent(), c.Echo + "\r\n") << c.Name;
    }
}

// The caller's keys for a CP437 character: the byte itself, or its UTF-8 decoded by the line.
std::string KeysFor(uint8_t ch, bool utf8) {
    if (!utf8) return std::string(1, char(ch));
    std::string bytes, keys;
    AppendCodePage437Utf8(bytes, ch);
    Utf8Decoder d;
    for (char b : bytes) {
        const int key = Utf8InputByte(d, uint8_t(b));
        if (key >= 0) keys += char(key);
    }
    return keys;
}

// Every byte of the upper half in every mode, from a CP437 and a UTF-8 caller: typed text takes
// 80h-FEh as it is, in either case of mode 1; FFh gets a bell; the password and the digits
// ignore the upper half.
TEST_F(InputTest, ReadLineTakesThePcCharactersInTextModesOnly) {
    struct Mode {
        const char* Name;
        std::string Mask;
        uint16_t Mode;
        std::string First, FirstResult, FirstEcho;
        bool TakesPcCharacters;
    };
    const Mode modes[] = {
        {"as typed", "", 0, "a", "a", "a", true},
        {"upper case", "", 1, "a", "A", "A", true},
        {"password", "*", 1, "a", "A", "*", false},
        {"digits", "", 2, "1", "1", "1", false},
    };
    for (bool utf8 : {false, true})
        for (const Mode& m : modes)
            for (int b = 128; b < 256; b++) {
                SCOPED_TRACE(std::string(utf8 ? "utf8, " : "cp437, ") + m.Name + ", byte " +
                             std::to_string(b));
                ResetDoorWorld();
                CallerInfo.MinutesLeft = 60;
                UseRemoteCaller(0);
                LoopbackReceive(m.First + KeysFor(uint8_t(b), utf8) + "\r");
                const std::string pc(1, char(b));
                const bool stored = m.TakesPcCharacters && b != 255;
                const std::string echo = !m.TakesPcCharacters ? "" : stored ? pc : "\a";
                EXPECT_EQ(DoorReadLine(m.Mask, m.Mode, 10), m.FirstResult + (stored ? pc : ""));
                EXPECT_EQ(Sent(), m.FirstEcho + echo + "\r\n");
            }
}

// A UTF-8 caller's line as the line decodes it: every character one key, so Backspace takes one
// character and the width counts characters; what CP437 lacks rings and is not stored.
TEST_F(InputTest, ReadLineFromAUtf8Caller) {
    struct Case {
        const char* Name;
        std::string Mask;
        uint16_t Mode, MaxLength;
        std::string Typed, Result, Echo;
    };
    const Case cases[] = {
        {"an entry", "", 0, 70, "\u00d1and\u00fa \u2591 caf\u00e9\r",
         "\xa5"
         "and\xa3 \xb0 caf\x82",
         "\xa5"
         "and\xa3 \xb0 caf\x82"},
        {"what CP437 lacks", "", 0, 70, "a\u20ac\U0001F600\u4e2de\u0301\r", "ae", "a\a\a\ae\a"},
        {"backspace takes one character", "", 0, 70, "n\u00e9\b\x7f\u00fc\r", "\x81",
         "n\x82\b \b\b \b\x81"},
        {"the width in characters", "", 0, 3, "\u00e9\u00e9\u2588\u00e9\r", "\x82\x82\xdb",
         "\x82\x82\xdb\a"},
        {"upper case of a-z only", "", 1, 5, "\u00e9a\u00bd\r",
         "\x82"
         "A\xab",
         "\x82"
         "A\xab"},
        {"password", "*", 1, 20, "p\u00e9\u20acw\r", "PW", "**"},
        {"digits", "", 2, 5, "1\u20ac\u00bd2\r", "12", "12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ResetDoorWorld();
        CallerInfo.MinutesLeft = 60;
        UseRemoteCaller(0);
        std::string keys;
        Utf8Decoder d;
        for (char b : c.Typed) {
            const int key = Utf8InputByte(d, uint8_t(b));
            if (key >= 0) keys += char(key);
        }
        LoopbackReceive(keys);
        EXPECT_EQ(DoorReadLine(c.Mask, c.Mode, c.MaxLength), c.Result);
        EXPECT_EQ(Sent(), c.Echo + "\r\n");
        // The sysop's screen echoes what was stored (or the mask); a bell is the caller's alone.
        EXPECT_EQ(Row(1), c.Mask.empty() ? c.Result : std::string(c.Result.size(), '*'));
        EXPECT_EQ(LocalScreen.Bells, 0);
    }
}

// A terminal that ends its lines with CR LF: every line comes out whole, an empty line is
// empty (it ends an entry), and an answer is the letter alone.
TEST_F(InputTest, ReadLineTakesTheLfOfACrLfAsPartOfTheLineEnd) {
    UseRemoteCaller(0);
    LoopbackReceive("one\r\n\r\nn\r\n");
    EXPECT_EQ(DoorReadLine("", 0, 70), "one");
    EXPECT_EQ(DoorReadLine("", 0, 70), "");
    EXPECT_EQ(DoorReadLine("", 1, 1), "N");
    EXPECT_EQ(Sent(), "one\r\n\r\nN\r\n");
}

TEST_F(InputTest, ReadLineEchoesOnTheLocalScreenAndBeepsOnlyForTheCaller) {
    UseRemoteCaller(0);
    // The third character exceeds the limit of 2, so it is answered with a BEL and not stored.
    LoopbackReceive("hi!\r");
    EXPECT_EQ(DoorReadLine("", 0, 2), "hi");
    EXPECT_EQ(Row(1), "hi");
    EXPECT_EQ(LocalScreen.Bells, 0);
    EXPECT_EQ(LocalScreen.CursorRow, 2);

    ResetDoorWorld(); // local: the sysop hears the full line's BEL
    CallerInfo.MinutesLeft = 60;
    KeyboardScript("hi!\r");
    EXPECT_EQ(DoorReadLine("", 0, 2), "hi");
    EXPECT_EQ(LocalScreen.Bells, 1);
}

TEST_F(InputTest, ReadLineEchoesInTheCurrentColour) {
    UseRemoteCaller(1);
    DoorWrite({1, 14, 0}, "");
    Sent();
    LoopbackReceive("x\r");
    DoorReadLine("", 0, 5);
    EXPECT_EQ(Sent(), "x\r\n");
    EXPECT_EQ(ScreenAttrAt(LocalScreen, {1, 1}), 0x1E);
}

TEST_F(InputTest, ReadLineSkipsSysopKeysAndTakesTheNextKey) {
    DoorTick();
    Status.StatusLineOn = true;
    KeyboardScriptExtended(0x3F); // F5
    KeyboardScript("a\r");
    EXPECT_EQ(DoorReadLine("", 0, 10), "a");
    EXPECT_EQ(Status.StatusPage, 5);
}

TEST_F(InputTest, ReadLineSurvivesFloodsAndEveryByteValue) {
    UseRemoteCaller(0);
    LoopbackReceive(std::string(10000, 'x') + "\r");
    EXPECT_EQ(DoorReadLine("", 0, 70), std::string(70, 'x'));
    Sent();

    LoopbackReceive(std::string(1000, 'y') + "\r");
    EXPECT_EQ(DoorReadLine("", 1, 1000), std::string(255, 'Y')); // never past a door text
    Sent();

    std::string every;
    for (int b = 0; b < 256; b++)
        if (b != 13) every += char(b);
    for (uint16_t mode : {0, 1, 2}) {
        LoopbackReceive(every + every + "\r");
        const std::string line = DoorReadLine("", mode, 40);
        EXPECT_LE(line.size(), 40u);
        for (unsigned char c : line) {
            // No control character reaches a wall; the PC characters but the last do.
            EXPECT_TRUE((c >= 32 && c <= 126) || (mode != 2 && c >= 128 && c != 255)) << int(c);
            if (mode == 1) {
                EXPECT_FALSE(c >= 'a' && c <= 'z') << int(c);
            }
            if (mode == 2) {
                EXPECT_TRUE(c >= '0' && c <= '9') << int(c);
            }
        }
    }
    EXPECT_FALSE(ComCharWaiting());

    // Local keys: NUL bytes pair with the next byte as an extended key and are never stored.
    ResetDoorWorld();
    CallerInfo.MinutesLeft = 60;
    KeyboardScript(std::string(3000, '\0') + "ok\r");
    EXPECT_EQ(DoorReadLine("", 0, 10), "ok");
}

TEST_F(InputTest, AskYesNoErasesPromptAndAnswer) {
    UseRemoteCaller(0);
    const std::string prompt = "Save it? ";
    // The first three bytes are no answer and leave no echo; the n is accepted and shown in upper
    // case.
    LoopbackReceive("x?\xffn");
    EXPECT_EQ(DoorAskYesNo(prompt, 14), 'N');
    std::string erase;
    // One erasure more than the prompt is long, for the echoed answer: 9 + 1 = 10 here.
    for (std::size_t i = 0; i < prompt.size() + 1; i++)
        erase += "\b \b";
    EXPECT_EQ(Sent(), prompt + "N" + erase);
    EXPECT_EQ(Row(1), "");
    EXPECT_EQ(LocalScreen.CursorColumn, 1);

    LoopbackReceive("y");
    EXPECT_EQ(DoorAskYesNo("Sure? ", 14), 'Y');
}

TEST_F(InputTest, AskYesNoCountsTheErasureInAByte) {
    UseRemoteCaller(0);
    // Prompt and answer make 256 characters, which wraps to 0 in a byte, so no erasure is sent and
    // the text stays.
    const std::string prompt(255, 'p');
    LoopbackReceive("Y");
    EXPECT_EQ(DoorAskYesNo(prompt, 7), 'Y');
    EXPECT_EQ(Sent(), prompt + "Y");
}

TEST_F(InputTest, PromptKeyDropsTheKeyAndErasesThePrompt) {
    UseRemoteCaller(0);
    LoopbackReceive("qr");
    DoorPromptKey("[more]", 15);
    // Six erasures for six characters: unlike the yes/no answer, the key is not echoed and adds
    // none.
    EXPECT_EQ(Sent(), "[more]" + std::string("\b \b\b \b\b \b\b \b\b \b\b \b"));
    EXPECT_EQ(Row(1), "");
    EXPECT_EQ(DoorGetKey(), 'r');
}

TEST_F(InputTest, StopKeySettings) {
    // The first argument says whether the stop key is kept for the next read; false therefore
    // turns DiscardStopKey on.
    SetStopKeys(false, MakeCharSet("AB"));
    EXPECT_TRUE(Keys.StopKeysOn);
    EXPECT_TRUE(Keys.DiscardStopKey);
    EXPECT_TRUE(Keys.StopKeys.test('A'));
    EXPECT_FALSE(Keys.StopKeys.test(0));
    Keys.OutputStopped = true;
    Keys.PendingKey = 'B';
    ClearStopKeys();
    EXPECT_FALSE(Keys.StopKeysOn);
    EXPECT_FALSE(Keys.OutputStopped);
    EXPECT_FALSE(Keys.DiscardStopKey);
    // The cleared set is not empty but holds character 0, which the set made from "AB" did not
    // contain.
    EXPECT_EQ(Keys.StopKeys, MakeCharSet(std::string_view("\0", 1)));
    EXPECT_EQ(Keys.PendingKey, 'B');
    // A pending key is handed out only while stop keys are on.
    KeyboardScript("c");
    EXPECT_EQ(DoorGetKey(), 'c');
}

TEST_F(InputTest, UpCaseKeyTouchesOnlyLetters) {
    EXPECT_EQ(UpCaseKey('a'), 'A');
    EXPECT_EQ(UpCaseKey('z'), 'Z');
    EXPECT_EQ(UpCaseKey('A'), 'A');
    // This character directly follows z in ASCII and the backquote directly precedes a, so the two
    // check both edges of the letter range.
    EXPECT_EQ(UpCaseKey('{'), '{');
    EXPECT_EQ(UpCaseKey('`'), '`');
    EXPECT_EQ(UpCaseKey(0x84), 0x84); // a-umlaut stays
}

TEST_F(InputTest, CtrlBreakEndsTheWaitWithExitCode255) {
    KeyboardScriptCtrlBreak();
    EXPECT_EQ(HaltCodeOf([] { DoorGetKey(); }), 255);
    EXPECT_NE(ScreenRowText(LocalScreen, 1).find("^C"), std::string::npos);
}

TEST_F(InputTest, IdleRemoteCallerIsWarnedAndEndedLocalCallerIsNot) {
    UseRemoteCaller(0);
    // Nobody types, so the wait ends by inactivity with code 3, after four BELs to the caller.
    EXPECT_EQ(HaltCodeOf([] { DoorGetKey(); }), 3);
    EXPECT_EQ(Sent(), "\a\a\a\a");

    ResetDoorWorld();
    CallerInfo.MinutesLeft = 60;
    // Ten minutes outlasts the idle limit, whose counter already stands at 4 after one passing
    // minute in the earlier waiting test, yet stays within the 60 minutes left.
    TypeAt = ClockMilliseconds() + 10 * 60 * 1000;
    Typed = false;
    SetManualClockHook(TypeLocallyAtTypeAt);
    EXPECT_EQ(DoorGetKey(), 'z');
}

} // namespace
