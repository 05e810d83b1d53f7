// The door program: the start-up order after the runtime's own, the password gate, the title,
// the instructions and the logo, and the main menu that the wall game's actions return to.
//
//   DoorProgram         start-up order, then the game, then exit code 0
//   PasswordGate        one try at the door password, when the configuration asks for one
//   TitleScreen         ANSI or plain
//   InstructionsScreen  the object of the game
//   LogoScreen          the brick wall with THE, SKO-RI-V and WALL (ANSI callers only)
//   MainMenu            draw, take a key, dispatch; DrawAnsiMenu / DrawPlainMenu
#include "game/doormain.h"

#include "door/callerinfo.h"
#include "door/com.h"
#include "door/dorinfo.h"
#include "door/dropfile.h"
#include "door/exitchain.h"
#include "door/exitcodes.h"
#include "door/exitinfo.h"
#include "door/input.h"
#include "door/log.h"
#include "door/output.h"
#include "door/status.h"
#include "frame/brickwall.h"
#include "frame/version.h"
#include "game/config.h"
#include "game/walls.h"
#include "platform/console.h"
#include "platform/halt.h"
#include "platform/screen.h"

GameState Game;

void ResetGameState() {
    DoorConfig = DoorConfigRecord();
    Game = GameState();
    WallEntry = WallEntryState();
}

const BrickWords ClosingLettering[4] = {
    {7, "THE SKO-RI-V WALL, v." SKORIV_VERSION},
    {12, "Code by The Wall Crew of VORN Software"},
    {14, "ANSI Artwork by The Brick Painters"},
    {15, "Thanks to every Sysop and Caller"},
};

namespace {

constexpr uint8_t Bel = 7;

// The title's two notice lines; the first also closes the logo screen.
constexpr const char* FirstNotice = "Freeware Release";
constexpr const char* SecondNotice = "For RemoteAccess & QuickBBS";

// Lettering over the bricks: a run of cells starting at a column of a screen row.
struct Lettering {
    int Row;
    int Column;
    const char* Chars;
};

// clang-format off
// THE (rows 7-9), SKO-RI-V (rows 10-12, from column 22) and WALL (rows 13-15) on the logo.
constexpr Lettering LogoLettering[] = {
    // THE
    {7, 19, "\xD6\xC4\xD2\xC4\xBF"}, {7, 25, "\xD2"}, {7, 28, "\xC2"},
    {7, 30, "\xD2\xC4\xC4\xBF"},
    {8, 21, "\xBA"}, {8, 25, "\xC7\xC4\xC4\xB4"}, {8, 30, "\xC7\xC4"},
    {9, 21, "\xD0"}, {9, 25, "\xD0"}, {9, 28, "\xC1"}, {9, 30, "\xD0\xC4\xC4\xD9"},
    // S K O - R I - V
    {10, 22, "\xD6\xC4\xC4\xC4"}, {10, 27, "\xD2"}, {10, 29, "\xDA\xD9"},
    {10, 32, "\xD6\xC4\xC4\xBF"}, {10, 41, "\xD6\xC4\xC4\xBF"}, {10, 46, "\xD2"},
    {10, 52, "\xD2"}, {10, 55, "\xC2"},
    {11, 22, "\xD3\xC4\xC4\xBF"}, {11, 27, "\xC7\xC4\xB4"}, {11, 32, "\xBA"}, {11, 35, "\xB3"},
    {11, 37, "\xC4\xC4\xC4"}, {11, 41, "\xC7\xC4\xC2\xD9"}, {11, 46, "\xBA"},
    {11, 48, "\xC4\xC4\xC4"}, {11, 52, "\xBA"}, {11, 55, "\xB3"},
    {12, 22, "\xC4\xC4\xC4\xD9"}, {12, 27, "\xD0"}, {12, 29, "\xC0\xBF"},
    {12, 32, "\xD3\xC4\xC4\xD9"}, {12, 41, "\xD0"}, {12, 43, "\xC0\xC4"}, {12, 46, "\xD0"},
    {12, 52, "\xD3\xBF\xDA\xD9"},
    // WALL
    {13, 24, "\xD2"}, {13, 26, "\xD2"}, {13, 28, "\xC2"}, {13, 30, "\xD6\xC4\xC4\xBF"},
    {13, 35, "\xD2"}, {13, 40, "\xD2"},
    {14, 24, "\xBA"}, {14, 26, "\xBA"}, {14, 28, "\xB3"}, {14, 30, "\xC7\xC4\xC4\xB4"},
    {14, 35, "\xBA"}, {14, 40, "\xBA"},
    {15, 24, "\xD3\xC4\xD0\xC4\xD9"}, {15, 30, "\xD0"}, {15, 33, "\xC1"},
    {15, 35, "\xD0\xC4\xC4\xD9"}, {15, 40, "\xD0\xC4\xC4\xD9"},
    // the version
    {15, 55, "v. " SKORIV_VERSION},
};

// MAIN (rows 8-10) and MENU (rows 12-14) on the ANSI main menu.
constexpr Lettering MenuLettering[] = {
    {8, 17, "\xD6\xC4\xD2\xC4\xBF"}, {8, 23, "\xD6\xC4\xC4\xBF"}, {8, 28, "\xC4\xD2\xC4"},
    {8, 32, "\xD6\xC4\xC4\xBF"},
    {9, 17, "\xBA"}, {9, 19, "\xBA"}, {9, 21, "\xB3"}, {9, 23, "\xC7\xC4\xC4\xB4"},
    {9, 29, "\xBA"}, {9, 32, "\xBA"}, {9, 35, "\xB3"},
    {10, 17, "\xD0"}, {10, 19, "\xD0"}, {10, 21, "\xC1"}, {10, 23, "\xD0"}, {10, 26, "\xC1"},
    {10, 28, "\xC4\xD0\xC4"}, {10, 32, "\xD0"}, {10, 35, "\xC1"},
    {12, 17, "\xD6\xC4\xD2\xC4\xBF"}, {12, 23, "\xD2\xC4\xC4\xBF"}, {12, 28, "\xD6\xC4\xC4\xBF"},
    {12, 33, "\xD2"}, {12, 36, "\xC2"},
    {13, 17, "\xBA"}, {13, 19, "\xBA"}, {13, 21, "\xB3"}, {13, 23, "\xC7\xC4"}, {13, 28, "\xBA"},
    {13, 31, "\xB3"}, {13, 33, "\xBA"}, {13, 36, "\xB3"},
    {14, 17, "\xD0"}, {14, 19, "\xD0"}, {14, 21, "\xC1"}, {14, 23, "\xD0\xC4\xC4\xD9"},
    {14, 28, "\xD0"}, {14, 31, "\xC1"}, {14, 33, "\xD3\xC4\xC4\xD9"},
};

// The menu's labels at column 44: "(" key ")" then the rest of the label.
struct MenuLabel {
    int Row;
    char Key;
    const char* Rest;
};
constexpr MenuLabel MenuLabels[] = {
    {8, 'R', "ead the wall"},
    {10, 'W', "rite on the wall"},
    {12, 'C', "reate a Wall"},
    {14, 'Q', "uit to the BBS"},
};
// clang-format on
constexpr int MenuLabelColumn = 44;

constexpr uint8_t LetteringColour = LightCyan;
constexpr uint8_t ParenColour = LightBlue;

const CharSet& MenuKeys() {
    static const CharSet keys = MakeCharSet("@CQRW");
    return keys;
}

// Writes one frame row in runs of one colour; with lineEnd the last run ends the line.
void WriteFrameRow(const BrickRow& row, bool lineEnd) {
    std::vector<BrickRun> runs = BrickRuns(row);
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const BrickRun& run = runs[i];
        if (lineEnd && i + 1 == runs.size())
            DoorWriteLn({run.Background, run.Colour, 0}, run.Text);
        else
            DoorWrite({run.Background, run.Colour, 0}, run.Text);
    }
}

// The frame from its top row to its last, with the lettering over the bricks. The outer box's
// last row is left without a line end when the caller goes on writing on it.
template <std::size_t N>
void WriteFrame(const BrickFrameLayout& layout, const Lettering (&lettering)[N],
                bool lastRowEndsLine, void (*extra)(BrickRow&, int) = nullptr) {
    for (int screenRow = layout.TopRow; screenRow <= BrickFrameLastRow(layout); ++screenRow) {
        BrickRow row = BrickFrameRow(layout, screenRow);
        for (const Lettering& l : lettering)
            if (l.Row == screenRow) BrickOverlay(row, l.Column, l.Chars, LetteringColour);
        if (extra) extra(row, screenRow);
        WriteFrameRow(row, lastRowEndsLine || screenRow != BrickFrameLastRow(layout));
    }
}

void PutMenuLabel(BrickRow& row, int screenRow) {
    for (const MenuLabel& label : MenuLabels) {
        if (label.Row != screenRow) continue;
        BrickOverlay(row, MenuLabelColumn, "(", ParenColour);
        BrickOverlay(row, MenuLabelColumn + 1, std::string(1, label.Key), LetteringColour);
        BrickOverlay(row, MenuLabelColumn + 2, ")", ParenColour);
        BrickOverlay(row, MenuLabelColumn + 3, label.Rest, LetteringColour);
    }
}

// A zig-zag edge of 52 triangles, alternating from the given one.
std::string ZigZag(char first) {
    const char second = first == '\x1F' ? '\x1E' : '\x1F';
    std::string s;
    for (int i = 0; i < 52; ++i)
        s += i % 2 == 0 ? first : second;
    return s;
}

void LineAt(ScreenPosition at, uint8_t colour, std::string_view text) {
    DoorGotoXY(at);
    DoorWriteLn({Black, colour, 0}, text);
}

void SecondWallRefused() {
    DoorClearScreen();
    DoorWriteLn({Black, LightRed, 0}, "Sorry you can only create 1 wall per a Day");
    DoorWriteLn({Black, LightMagenta, 0}, "-=Press any key to Contuine=-");
    DoorGetKey();
}

} // namespace

void PasswordGate() {
    if (DoorConfig.PasswordWanted.str() != "Y") return;
    DoorWrite({Black, White, 0}, "Password: ");
    std::string entry = DoorReadLine("*", ReadUpperCase, 20);
    if (entry != DoorConfig.DoorPassword.str()) Halt(ExitNormal);
}

void TitleScreen() {
    if (CallerInfo.GraphicsMode == 1) {
        LineAt({2, 32}, LightBlue, "VORN Software");
        LineAt({3, 35}, Yellow, "Presents");
        LineAt({4, 13}, LightRed, ZigZag('\x1F'));
        LineAt({5, 13}, LightRed, "\xB3");
        LineAt({5, 26}, LightGreen, "Sko-Ri-V Wall Ver. " SKORIV_VERSION);
        LineAt({5, 64}, LightRed, "\xB3");
        LineAt({6, 13}, LightRed, "\xB3");
        LineAt({6, 20}, LightBlue, "Your only chance to spray paint a Wall");
        LineAt({6, 64}, LightRed, "\xB3");
        LineAt({7, 13}, LightRed, ZigZag('\x1E'));
        LineAt({8, 33}, LightMagenta, FirstNotice);
        LineAt({9, 30}, Yellow, SecondNotice);
        return;
    }
    LineAt({2, 32}, LightBlue, "VORN Software");
    LineAt({3, 35}, Yellow, "Presents");
    DoorNewLine();
    LineAt({5, 26}, LightGreen, "Sko-Ri-V Wall Ver. " SKORIV_VERSION);
    LineAt({6, 20}, LightBlue, "Your only chance to spray paint a Wall");
    DoorNewLine();
    LineAt({8, 33}, LightMagenta, FirstNotice);
    LineAt({9, 30}, Yellow, SecondNotice);
    DoorNewLine();
    DoorNewLine();
}

void InstructionsScreen() {
    DoorWriteLn({Black, Yellow, 0}, "Object of the Game");
    DoorWriteLn({Black, LightMagenta, 0}, "  The object of the game is to write on the wall.");
    DoorWriteLn({Black, LightMagenta, 0},
                "  Write on the wall, start a story, have a conversation, just");
    DoorWriteLn({Black, LightMagenta, 0},
                "  write.  Like most Skoritti Wall's but you can create ");
    DoorWriteLn({Black, LightMagenta, 0},
                "  your own walls.  Hope you enjoy this program it took alot");
    DoorWriteLn({Black, LightMagenta, 0}, "  of time to make  ");
    DoorNewLine();
    DoorWriteLn({Black, White, 0}, "Press any Key");
    DoorGetKey();
}

void LogoScreen() {
    DoorClearScreen();
    DoorNewLine();
    DoorNewLine();
    WriteFrame(BrickFrameLayout{3, 9, BrickBottom::TeeFirst}, LogoLettering, false);
    // After the outer box's last row (73 cells) the blanks run on to the next screen row, where
    // the notice stands.
    DoorWriteLn({Black, LightCyan, 0}, std::string(55, ' ') + FirstNotice);
}

void LogoPause() {
    DoorGotoXY({21, 1});
    DoorWriteLn({Black, LightRed, 0}, "-=Press any key to contuine=-");
    DoorGetKey();
}

// Empty lines go through DoorWriteLn, so that once a stop key has ended the drawing nothing of
// the menu is written any more.
void DrawAnsiMenu() {
    DoorWriteLn({Black, BrickOuterColour, 0}, "");
    DoorWriteLn({Black, BrickOuterColour, 0}, "");
    WriteFrame(BrickFrameLayout{3, 10, BrickBottom::DashFirst}, MenuLettering, true, PutMenuLabel);
    DoorWriteLn({Black, Yellow, 0}, "");
    DoorWrite({Black, Yellow, 0}, "Enter your choice: ");
}

void DrawPlainMenu() {
    DoorWriteLn({Black, White, 0}, "");
    DoorWriteLn({Black, White, 0}, "");
    DoorWriteLn({Black, White, 0}, "Main Menu");
    DoorWriteLn({Black, White, 0}, "");
    DoorWriteLn({Black, White, 0}, "(R)ead a Wall");
    DoorWriteLn({Black, White, 0}, "(W)rite on a Wall");
    DoorWriteLn({Black, White, 0}, "(C)reate a Wall");
    DoorWriteLn({Black, White, 0}, "(Q)uit back to BBS");
    DoorWriteLn({Black, White, 0}, "");
    DoorWriteLn({Black, White, 0}, "Enter Choice:");
}

void MainMenu() {
    for (;;) {
        DoorClearScreen();
        SetStopKeys(true, MenuKeys());
        if (CallerInfo.GraphicsMode == 1)
            DrawAnsiMenu();
        else
            DrawPlainMenu();
        uint8_t key;
        do {
            key = UpCaseKey(DoorGetKey());
        } while (!MenuKeys().test(key));
        ClearStopKeys();

        switch (key) {
        case 'R':
            ChooseWallToRead();
            break;
        case 'W':
            ChooseWallToWrite();
            break;
        case 'C':
            if (Game.WallCreatedThisRun) {
                SecondWallRefused();
            } else {
                // Set before the attempt: a try that finds every wall used counts as well.
                Game.WallCreatedThisRun = true;
                CreateWall();
            }
            break;
        case 'Q':
            Halt(ExitNormal);
        case '@':
            ClearWallMenu();
            break;
        }
    }
}

void DoorProgram() {
    ResetGameState();
    // The node directory and the drop file first: skoriv.cfg lies in the door directory.
    TakeDropFile();
    // The names first: a missing skoriv.cfg is entered in this node's error file.
    CallerInfo.LogNode = NodeText();
    CallerInfo.LogBaseName = "Skoriv"; // kept as "Skori"
    CallerInfo.DoorName = "Sko-ri-v Wall";
    ReadConfig();
    SetHostNames(DoorConfig.ConfigBbsName, DoorConfig.ConfigSysopName);
    // The local stream already is the program's standard output, through the console driver.
    ExitChain.ProgramExitProc = Trapexit;
    ExitChain.PanelLettering = ClosingLettering;

    RequireDropFile();
    ConvertExitInfo();
    GetDorinfo();
    if (ConsoleRowsNotShown() > 0)
        WriteDebugLog(
            "Sysop's terminal is short: " + std::to_string(ScreenRows - ConsoleRowsNotShown()) +
            " rows, the top " + std::to_string(ConsoleRowsNotShown()) + " of the screen not shown");
    TakeCallerLine();
    DoorSetColor({Black, White, 0});

    if (!CallerInfo.LocalMode) {
        if (!FossilActivate()) {
            LocalStreamWriteByte(Bel);
            LocalStreamWrite("Fossil not installed\r\n");
            RecordSetupEnd("no line for COM" + std::to_string(CallerInfo.ComPort + 1) +
                           ": set FOSSIL (COM" + std::to_string(CallerInfo.ComPort + 1) +
                           "=stdio, fd:N, ...) or give -H fd");
            // With no driver there is no line to write to or watch: the closing screen goes to
            // the local screen only, and its writes cannot take the missing carrier for a lost
            // one and turn this end into exit code 1.
            CallerInfo.LocalMode = true;
            Halt(ExitNormal);
        }
        LocalStreamWrite("Fossil Active\r\n");
    }

    Status.StatusLineOn = true;
    DrawStatusLine();
    DoorClearScreen();
    PasswordGate();
    TitleScreen();

    DoorGotoXY({18, 25});
    char answer = DoorAskYesNo("Would you like Instructions? (Y/N) ", White);
    DoorClearScreen();
    if (answer == 'Y') {
        InstructionsScreen();
        DoorClearScreen();
    }
    if (CallerInfo.GraphicsMode == 1) {
        LogoScreen();
        LogoPause();
    }

    MainMenu();
    Halt(ExitNormal);
}
