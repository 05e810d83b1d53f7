// The sysop's keys on Windows: the console's key records as PC keys, next to what the terminal
// key decoder makes of the same key on a POSIX host; and standard input as a pipe or a file.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "platform/halt.h"
#include "platform/keyboard.h"
#include "platform/win/consolekeys.h"
#include "platform/win/waitable.h"

namespace {

std::string Ext(uint8_t scan) {
    return std::string(1, '\0') + char(scan);
}

INPUT_RECORD Key(WORD key, wchar_t ch, DWORD state = 0, BOOL down = TRUE, WORD repeat = 1) {
    INPUT_RECORD r{};
    r.EventType = KEY_EVENT;
    r.Event.KeyEvent.bKeyDown = down;
    r.Event.KeyEvent.wRepeatCount = repeat;
    r.Event.KeyEvent.wVirtualKeyCode = key;
    r.Event.KeyEvent.uChar.UnicodeChar = ch;
    r.Event.KeyEvent.dwControlKeyState = state;
    return r;
}

std::string FromRecord(const INPUT_RECORD& r, bool& ctrlBreak) {
    std::string keys;
    ctrlBreak = false;
    ConsoleKeyToPc(r, keys, &ctrlBreak);
    return keys;
}

std::string FromTerminal(std::string_view bytes, bool& ctrlBreak) {
    KeyDecoder d;
    std::string keys;
    ctrlBreak = false;
    for (char c : bytes)
        KeyDecoderFeed(d, uint8_t(c), keys, &ctrlBreak);
    KeyDecoderSettle(d, keys);
    return keys;
}

constexpr DWORD Alt = LEFT_ALT_PRESSED, Ctrl = LEFT_CTRL_PRESSED, Shift = SHIFT_PRESSED;
constexpr DWORD AltGr = LEFT_CTRL_PRESSED | RIGHT_ALT_PRESSED, Enhanced = ENHANCED_KEY;
constexpr const char* NoTerminal = nullptr; // a key a terminal sends no bytes of its own for

TEST(ConsoleKeys, RecordsBecomeThePcKeysATerminalGives) {
    // clang-format off
    struct Case {
        const char* Name;
        INPUT_RECORD Record;
        std::string Keys;
        const char* Terminal; // the bytes of the same key on a terminal
        bool Break = false;
    } cases[] = {
        {"a", Key('A', L'a'), "a", "a"},
        {"Shift-Z", Key('Z', L'Z', Shift), "Z", "Z"},
        {"Enter", Key(VK_RETURN, L'\r'), "\r", "\r"},
        {"keypad Enter", Key(VK_RETURN, L'\r', Enhanced), "\r", "\x1bOM"},
        {"Esc", Key(VK_ESCAPE, 27), "\x1b", "\x1b"},
        {"Backspace", Key(VK_BACK, 8), "\b", "\b"},
        {"Tab", Key(VK_TAB, L'\t'), "\t", "\t"},
        {"e acute", Key(0xDE, 0xE9), "\x82", "\xc3\xa9"},
        {"light shade", Key(0, 0x2591), "\xb0", "\xe2\x96\x91"},
        {"no-break space", Key(VK_SPACE, 0xA0), "\xff", "\xc2\xa0"},
        {"euro, not in CP437", Key('E', 0x20AC, AltGr), "", "\xe2\x82\xac"},
        {"smiley, a control glyph", Key(0, 0x263A), "", "\xe2\x98\xba"},
        {"half a surrogate pair", Key(0, 0xD83D), "", NoTerminal},
        {"F1", Key(VK_F1, 0), Ext(0x3B), "\x1bOP"},
        {"F5", Key(VK_F5, 0), Ext(0x3F), "\x1b[15~"},
        {"F10", Key(VK_F10, 0), Ext(0x44), "\x1b[21~"},
        {"F11", Key(VK_F11, 0), Ext(0x85), "\x1b[23~"},
        {"F12", Key(VK_F12, 0), Ext(0x86), "\x1b[24~"},
        {"Shift-F1", Key(VK_F1, 0, Shift), Ext(0x3B), "\x1b[1;2P"},
        {"Alt-F10", Key(VK_F10, 0, Alt), Ext(0x44), "\x1b[21;3~"},
        {"Up", Key(VK_UP, 0, Enhanced), Ext(0x48), "\x1b[A"},
        {"Down", Key(VK_DOWN, 0, Enhanced), Ext(0x50), "\x1b[B"},
        {"Left", Key(VK_LEFT, 0, Enhanced), Ext(0x4B), "\x1b[D"},
        {"Right", Key(VK_RIGHT, 0, Enhanced), Ext(0x4D), "\x1b[C"},
        {"Ctrl-Up", Key(VK_UP, 0, Enhanced | Ctrl), Ext(0x48), "\x1b[1;5A"},
        {"Home", Key(VK_HOME, 0, Enhanced), Ext(0x47), "\x1b[H"},
        {"End", Key(VK_END, 0, Enhanced), Ext(0x4F), "\x1b[F"},
        {"PgUp", Key(VK_PRIOR, 0, Enhanced), Ext(0x49), "\x1b[5~"},
        {"PgDn", Key(VK_NEXT, 0, Enhanced), Ext(0x51), "\x1b[6~"},
        {"Ins", Key(VK_INSERT, 0, Enhanced), Ext(0x52), "\x1b[2~"},
        {"Del", Key(VK_DELETE, 0, Enhanced), Ext(0x53), "\x1b[3~"},
        {"keypad Home, no Num Lock", Key(VK_HOME, 0), Ext(0x47), "\x1bOH"},
        {"keypad 7, Num Lock", Key(VK_NUMPAD7, L'7', NUMLOCK_ON), "7", "\x1bOw"},
        {"Alt-End, not the keypad's", Key(VK_END, 0, Enhanced | Alt), Ext(0x4F), "\x1b[1;3F"},
        {"Shift-Tab", Key(VK_TAB, L'\t', Shift), Ext(0x0F), "\x1b[Z"},
        {"Alt-X", Key('X', L'x', Alt), Ext(0x2D), "\x1bx"},
        {"Alt-D, right Alt", Key('D', L'd', RIGHT_ALT_PRESSED), Ext(0x20), "\x1b" "d"},
        {"Alt-Shift-Q", Key('Q', L'Q', Alt | Shift), Ext(0x10), "\x1bQ"},
        {"Alt-1", Key('1', L'1', Alt), Ext(0x78), "\x1b" "1"},
        {"Alt-0", Key('0', L'0', Alt), Ext(0x81), "\x1b" "0"},
        {"Alt-minus", Key(VK_OEM_MINUS, L'-', Alt), Ext(0x82), "\x1b-"},
        {"Alt-equals", Key(VK_OEM_PLUS, L'=', Alt), Ext(0x83), "\x1b="},
        {"Alt-Backspace", Key(VK_BACK, 8, Alt), Ext(0x0E), "\x1b\x7f"},
        {"Alt-comma, no PC key", Key(VK_OEM_COMMA, L',', Alt), "", "\x1b,"},
        {"AltGr-Q types @", Key('Q', L'@', AltGr), "@", "@"},
        {"Ctrl-A", Key('A', 1, Ctrl), "\x01", "\x01"},
        {"Ctrl-@", Key('2', 0, Ctrl | Shift), Ext(0x03), ""}, // a terminal sends NUL
        {"Ctrl-C", Key('C', 3, Ctrl), "", "\x03", true},
        {"Ctrl-Break", Key(VK_CANCEL, 3, Ctrl | Enhanced), "", NoTerminal, true},
        // Alt held while the keypad's digits type a character by its number: the digits are
        // no keys, the character comes as Alt goes up.
        {"Alt-keypad 1", Key(VK_NUMPAD1, 0, Alt | NUMLOCK_ON), "", NoTerminal},
        {"Alt-keypad End", Key(VK_END, 0, Alt), "", NoTerminal},
        {"Alt up with its character", Key(VK_MENU, 0xE9, 0, FALSE), "\x82", NoTerminal},
        {"a going up", Key('A', L'a', 0, FALSE), "", NoTerminal},
        {"a lone Shift", Key(VK_SHIFT, 0, Shift), "", NoTerminal},
        {"a lone Ctrl", Key(VK_CONTROL, 0, Ctrl), "", NoTerminal},
        {"a held key, repeated", Key('A', L'a', 0, TRUE, 3), "aaa", "aaa"},
        {"a held arrow, repeated", Key(VK_UP, 0, Enhanced, TRUE, 2), Ext(0x48) + Ext(0x48),
         "\x1b[A\x1b[A"},
    };
    // clang-format on
    for (const Case& c : cases) {
        bool brk = false;
        EXPECT_EQ(FromRecord(c.Record, brk), c.Keys) << c.Name;
        EXPECT_EQ(brk, c.Break) << c.Name;
        if (c.Terminal == NoTerminal) continue;
        const std::string bytes = c.Keys == Ext(0x03) ? std::string(1, '\0') : c.Terminal;
        EXPECT_EQ(FromTerminal(bytes, brk), c.Keys) << c.Name << ", from a terminal";
        EXPECT_EQ(brk, c.Break) << c.Name << ", from a terminal";
    }
}

TEST(ConsoleKeys, RecordsOtherThanKeysAreNoKeys) {
    for (WORD type :
         {WORD(MOUSE_EVENT), WORD(WINDOW_BUFFER_SIZE_EVENT), WORD(FOCUS_EVENT), WORD(MENU_EVENT)}) {
        INPUT_RECORD r = Key('A', L'a'); // the key's fields left in, as a union would have them
        r.EventType = type;
        bool brk = false;
        EXPECT_EQ(FromRecord(r, brk), "") << type;
        EXPECT_FALSE(brk);
    }
}

// Standard input as a pipe or a file, swapped in for the length of a test.
struct PipedKeys : ::testing::Test {
    HANDLE savedInput = GetStdHandle(STD_INPUT_HANDLE);
    void TearDown() override {
        KeyboardUseScript();
        SetStdHandle(STD_INPUT_HANDLE, savedInput);
    }
    HANDLE KeyWait() { return WaitableHandle(KeyboardWaitFd()); }
};

// A pipe is read by a thread: the idle wait's handle becomes ready when bytes come, keys come
// decoded, and at the pipe's end the handle is no longer ready (the wait must not spin).
TEST_F(PipedKeys, APipesKeysWakeTheWaitAndItsEndStopsIt) {
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    SetStdHandle(STD_INPUT_HANDLE, readEnd);
    KeyboardStart(false);
    ASSERT_TRUE(KeyboardFromPipe());
    ASSERT_NE(KeyWait(), nullptr);
    EXPECT_EQ(WaitForSingleObject(KeyWait(), 100), WAIT_TIMEOUT) << "ready with nothing sent";
    EXPECT_FALSE(LocalKeyPressed());

    const std::string sent = "ab\x1bOP\x1b[A";
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(writeEnd, sent.data(), DWORD(sent.size()), &n, nullptr));
    EXPECT_EQ(WaitForSingleObject(KeyWait(), 5000), WAIT_OBJECT_0);
    std::string keys;
    for (int i = 0; i < 6; i++)
        keys += char(LocalReadKey());
    EXPECT_EQ(keys, "ab" + Ext(0x3B) + Ext(0x48));
    EXPECT_FALSE(KeyboardInputEnded());

    CloseHandle(writeEnd);
    for (int i = 0; i < 50 && !KeyboardInputEnded(); i++) {
        WaitForSingleObject(KeyWait(), 100);
        LocalKeyPressed();
    }
    EXPECT_TRUE(KeyboardInputEnded());
    EXPECT_EQ(WaitForSingleObject(KeyWait(), 0), WAIT_TIMEOUT) << "still ready after the end";
    CloseHandle(readEnd);
}

// A pipe whose end comes with its last keys, the reader a step ahead of the keyboard: once those
// keys are taken, the end still wakes the wait and is seen (a board's answers piped in, then
// closed).
TEST_F(PipedKeys, AnEndThatComesWithTheLastKeysStillWakesTheWait) {
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(writeEnd, "ab", 2, &n, nullptr));
    CloseHandle(writeEnd);
    SetStdHandle(STD_INPUT_HANDLE, readEnd);
    KeyboardStart(false);
    ASSERT_TRUE(KeyboardFromPipe());
    Sleep(300); // the reader takes the keys and reaches the end before anything is read
    std::string keys;
    for (int i = 0; i < 2; i++)
        keys += char(LocalReadKey());
    EXPECT_EQ(keys, "ab");
    EXPECT_EQ(WaitForSingleObject(KeyWait(), 2000), WAIT_OBJECT_0) << "the end never woke it";
    EXPECT_FALSE(LocalKeyPressed());
    EXPECT_TRUE(KeyboardInputEnded());
    EXPECT_EQ(WaitForSingleObject(KeyWait(), 0), WAIT_TIMEOUT) << "still ready after the end";
    CloseHandle(readEnd);
}

TEST_F(PipedKeys, AFilesKeysComeAtOnceThenItsEnd) {
    wchar_t dir[MAX_PATH], path[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, dir), 0u);
    ASSERT_NE(GetTempFileNameW(dir, L"key", 0, path), 0u);
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(file,
                          "x\r\n\x1a"
                          "y",
                          5, &n, nullptr)); // CR LF and Ctrl-Z as they are
    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    SetStdHandle(STD_INPUT_HANDLE, file);
    KeyboardStart(false);
    ASSERT_TRUE(KeyboardFromPipe());
    EXPECT_EQ(WaitForSingleObject(KeyWait(), 0), WAIT_OBJECT_0) << "a file is always ready";
    std::string keys;
    for (int i = 0; i < 5; i++)
        keys += char(LocalReadKey());
    EXPECT_EQ(keys, "x\r\n\x1ay");
    EXPECT_FALSE(LocalKeyPressed());
    EXPECT_TRUE(KeyboardInputEnded());
    EXPECT_EQ(WaitForSingleObject(KeyWait(), 0), WAIT_TIMEOUT);
    CloseHandle(file);
}

} // namespace
