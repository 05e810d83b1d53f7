// The setup program: the framed brick-wall form, the four questions and the configuration file.
//
//   screen helpers    colour and cursor placement through the console's ANSI driver
//   DrawSetupScreen   the form on rows 3 to 21
//   AskConfigLine     one text answer in its field; AskPasswordKey the single-key question
//   WriteConfig       skoriv.cfg, replaced whole
//   SetupProgram      the questions in order, then the file
#include "setup/setupform.h"
#include "frame/brickwall.h"
#include "frame/version.h"
#include "platform/ascii.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/filesync.h"
#include "platform/halt.h"
#include "platform/keyboard.h"
#include "platform/screen.h"

#include <cerrno>
#include <cstdio>

// ---------------------------------------------------------------------------------------------
// Screen helpers: everything reaches the local screen through the local output stream.

namespace {

constexpr uint8_t KeyEnter = 13, KeyLineFeed = 10, KeyBackspace = 8, KeyDelete = 127;

void SetColour(Colours colours) {
    LocalStreamWrite(CompactColourSequence(colours));
}

void GotoXY(ScreenPosition at) {
    LocalStreamWrite("\x1b[" + std::to_string(at.Row) + ";" + std::to_string(at.Column) + "H");
}

void ClearScreen() {
    SetColour({Black, LightGrey, 0});
    LocalStreamWrite("\x1b[2J\x1b[1;1H");
}

bool LastKeyWasCr = false; // ReadKey: an LF right after a CR belongs to that line end
int PendingKey = -1;       // a key read ahead by AskPasswordKey, taken by the next ReadKey

// The screen is drawn before every wait for a key. When the sysop's terminal hangs up, or the
// answers piped in end before the form is done, no key will ever come: the form ends there,
// without writing the file. Piped answers may end their lines with CR, LF or CR LF.
uint8_t ReadKey() {
    if (PendingKey >= 0) {
        const uint8_t key = uint8_t(PendingKey);
        PendingKey = -1;
        return key;
    }
    for (;;) {
        PresentScreen();
        const uint8_t key = LocalReadKey();
        if (HangupSignalled()) Halt(1);
        if (KeyboardInputEnded()) {
            ConsoleStop();
            std::fputs("skorcfg: the answers on standard input ended before the form was done; "
                       "skoriv.cfg was not written\n",
                       stderr);
            Halt(1);
        }
        const bool lineFeedOfCr = key == KeyLineFeed && LastKeyWasCr;
        LastKeyWasCr = key == KeyEnter;
        if (!lineFeedOfCr) return key;
    }
}

// ---------------------------------------------------------------------------------------------
// The form

constexpr int FormTopRow = 3;
constexpr int FormCourses = 11; // course rows 7 to 17
constexpr int LabelColumn = 15;

constexpr uint8_t TitleColour = LightRed, LabelColour = Cyan, AskingColour = LightCyan,
                  InputColour = White, InputBackground = Blue;

struct FormLine {
    int Row;
    const char* Label; // as the form shows it before the question
    int FieldColumn;   // first blank of the input field; 0 for none
    int FieldWidth;
};

constexpr FormLine FormLines[] = {
    {9, "What is the SysOps Name?", 40, 26},
    {11, "What is the BBS Name?", 37, 29},
    {13, "Would you like a password before entering Y/N?:", 63, 1},
    {15, "Password (Must be Capitalize):", 46, 20},
};

constexpr const char* FormTitle = "Configuration program for Sko-Ri-V Wall " SKORIV_VERSION;

// The questions as they are asked. The password label while asked is one letter longer than
// the form's own and covers the wall character after it.
constexpr const char* SysopLabel = "What is the SysOps Name?";
constexpr const char* BbsLabel = "What is the BBS Name?";
constexpr const char* PasswordKeyLabel = "Would you like a password before entering Y/N?:";
constexpr const char* PasswordLabel = "Password (Must be Capitalized):";
constexpr int PasswordKeyRow = 13, PasswordKeyColumn = 63;

BrickRow SetupFormRow(int row) {
    BrickFrameLayout layout;
    layout.TopRow = FormTopRow;
    layout.Courses = FormCourses;
    layout.Bottom = BrickBottom::TeeFirst;
    BrickRow cells = BrickFrameRow(layout, row);
    if (row == 7) BrickOverlay(cells, LabelColumn, FormTitle, TitleColour);
    for (const FormLine& line : FormLines) {
        if (line.Row != row) continue;
        BrickOverlay(cells, LabelColumn, line.Label, LabelColour);
        BrickOverlay(cells, line.FieldColumn, std::string(std::size_t(line.FieldWidth), ' '),
                     InputColour, InputBackground);
    }
    return cells;
}

void WriteFormRow(int row) {
    for (const BrickRun& run : BrickRuns(SetupFormRow(row))) {
        SetColour({run.Background, run.Colour, 0});
        LocalStreamWrite(run.Text);
    }
    LocalStreamWrite("\r\n");
}

void WriteLabel(uint8_t row, std::string_view label, uint8_t colour) {
    GotoXY({row, LabelColumn});
    SetColour({Black, colour, 0});
    LocalStreamWrite(label);
}

// The key's own glyph at the cursor: a control character is put into the cell, where the PC
// shows its glyph, instead of being obeyed by the console driver.
void ShowKey(ScreenPosition at, uint8_t key, Colours colours) {
    GotoXY(at);
    SetColour(colours);
    if (key >= 0x20 && key != KeyDelete) {
        LocalStreamWriteByte(key);
    } else {
        ScreenPutCell(LocalScreen, at, key, uint8_t(colours.Background << 4 | colours.Foreground));
        GotoXY({at.Row, at.Column + 1});
    }
}

} // namespace

void DrawSetupScreen() {
    ClearScreen();
    LocalStreamWrite("\r\n\r\n");
    BrickFrameLayout layout;
    layout.TopRow = FormTopRow;
    layout.Courses = FormCourses;
    for (int row = FormTopRow; row <= BrickFrameLastRow(layout); row++)
        WriteFormRow(row);
}

// Line input in the field: typed characters are echoed (or '*'), Backspace takes the last one
// back, Enter ends. Typing may go on past the field up to the end of the screen row; only the
// first maxLength characters become the answer. Control characters and extended keys are not
// taken into the line, so no answer can break the file's lines.
std::string AskConfigLine(uint8_t row, std::string_view label, uint8_t inputColumn,
                          uint8_t maxLength, bool maskInput) {
    WriteLabel(row, label, AskingColour);
    GotoXY({row, inputColumn});
    SetColour({InputBackground, InputColour, 0});

    const std::size_t room = std::size_t(ScreenColumns - inputColumn + 1);
    std::string typed;
    for (;;) {
        uint8_t key = ReadKey();
        if (key == 0) {
            ReadKey(); // the scan code of an extended key
            continue;
        }
        if (key == KeyEnter || key == KeyLineFeed) break;
        if (key == KeyBackspace || key == KeyDelete) {
            if (typed.empty()) continue;
            typed.pop_back();
            int column = inputColumn + int(typed.size());
            GotoXY({row, column});
            LocalStreamWrite(" ");
            GotoXY({row, column});
            continue;
        }
        if (key < 0x20 || typed.size() >= room) continue;
        typed += char(key);
        LocalStreamWriteByte(maskInput ? uint8_t('*') : key);
    }

    WriteLabel(row, label, LabelColour);
    return typed.substr(0, maxLength);
}

// The single-key question: any key, upper-cased, shown in the field and kept as the answer.
char AskPasswordKey() {
    WriteLabel(PasswordKeyRow, PasswordKeyLabel, AskingColour);
    uint8_t key = ReadKey();
    if (key == 0) ReadKey(); // an extended key answers with its 0; its scan code goes too
    key = AsciiUpper(key);
    // Piped answers come one a line: the line end after a Y is not the password's.
    if (KeyboardFromPipe() && key == 'Y') {
        const uint8_t next = LocalReadKey();
        if (KeyboardInputEnded()) {
            // nothing follows: the password question finds the end
        } else if (next == KeyEnter) {
            LastKeyWasCr = true;
        } else if (next != KeyLineFeed) {
            PendingKey = next;
        }
    }
    ShowKey({PasswordKeyRow, PasswordKeyColumn}, key, {InputBackground, InputColour, 0});
    WriteLabel(PasswordKeyRow, PasswordKeyLabel, LabelColour);
    return char(key);
}

// ---------------------------------------------------------------------------------------------
// The configuration file

std::string ConfigFileText(const SetupAnswers& answers) {
    const bool wanted = answers.PasswordWanted == 'Y';
    std::string text;
    text += answers.SysopName + "\r\n";
    text += answers.BbsName + "\r\n";
    text += std::string(1, answers.PasswordWanted) + "\r\n";
    // The door compares the password with the caller's entry in capitals.
    text += (wanted ? AsciiUpperText(answers.Password) : std::string()) + "\r\n";
    return text;
}

// The file holds the door password: it is made readable by its owner only, written beside the
// old one under a temporary name, forced to disk, renamed over it and the directory committed,
// so that the old file stays whole until the new one is complete. Any failure is a run-time error.
void WriteConfig(const SetupAnswers& answers) {
    const std::string target = DosResolveName("skoriv.cfg");
    const std::string temporary = DosResolveName("skoriv.$$$");
    const std::string text = ConfigFileText(answers);
    // Run as root in a door directory of the board's user, the file must still be the user's:
    // the door could not read it otherwise. Refused before anything is written.
    if (!DosCanGiveOwner(target)) RunError(DosAccessDenied);

    // A temporary left over from an earlier run that failed is started afresh. The old file's
    // owner and group, or for a new one the directory's; the mode stays 0600, as the file holds
    // the door's password.
    ReplaceHow how;
    how.Temporary = temporary;
    how.Mode = 0600;
    how.Owner = ReplaceOwner::OwnerOnly;
    how.RemoveAnyTemporary = true;
    ReplaceStep failed = ReplaceStep::Create;
    const int error = ReplaceFileWhole(
        target, how, [&](DosFile& f) { return DosWrite(f, text.data(), text.size()); }, &failed);
    if (error == 0) return;
    if (failed == ReplaceStep::Create) CheckIo(error);
    RunError(failed == ReplaceStep::Commit ? IoDiskWriteError : error);
}

// ---------------------------------------------------------------------------------------------
// The program

static void SetupBody() {
    LastKeyWasCr = false;
    PendingKey = -1;
    DrawSetupScreen();
    SetupAnswers answers;
    answers.SysopName = AskConfigLine(9, SysopLabel, 40, 26, false);
    answers.BbsName = AskConfigLine(11, BbsLabel, 37, 29, false);
    answers.PasswordWanted = AskPasswordKey();
    if (answers.PasswordWanted == 'Y')
        answers.Password = AskConfigLine(15, PasswordLabel, 47, 19, true);
    WriteConfig(answers);
    ClearScreen();
}

int SetupProgram() {
    return RunProgram(SetupBody);
}

std::string SetupRunErrorText() {
    std::string dir;
    (void)DosGetCurrentDir(dir); // for the message only: empty when unknown
    return "skorcfg: cannot write " + DosResolveName(dir + PathSeparator + "skoriv.cfg") + " (" +
           DosWriteFailureText(ExitCode) + ", exit code " + std::to_string(ExitCode) +
           "): skorcfg runs as " + ProcessUserName() +
           "; run it in the door directory as a user who may write there";
}

std::string SetupUsageText() {
    return "usage: skorcfg [--help]\n"
           "  Asks for the sysop's name, the BBS's name and the door password on one form and\n"
           "  writes them to skoriv.cfg in the current directory: run it in the door directory.\n"
           "  Answers may be piped in, one a line (CR, LF or CR LF); the password question\n"
           "  takes a single key.\n"
           "  Exit codes: 0 written; 1 the terminal hung up or the piped answers ended;\n"
           "  64 an unknown argument; else the DOS error number of the failed write (5 access\n"
           "  denied, 101 disk full).\n";
}
