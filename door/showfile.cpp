// File display: ShowFile shows a text file line by line to the caller and on the local screen,
// acting on the control codes embedded in it, prompting at the end of each page and watching
// the stop keys after every character (every character goes out through SendRun).
//
//   ByteEcho, RunOnScreen  the sysop's side of what SendRun sends: byte by byte, or a run
//   PlainRun            printable text, colour sequences and a line end after a printable
//                       character: a run that may go to the sysop's screen in pieces
//   SendFileChunk       a code's text, or the line end after a code or a control
//   CallerValue, SystemValue, ColourCode    the ^F and ^K codes
//   ExpandPosition      the chunk one position of a line produces
//   PagePrompt          "---PAUSED---" or "More? (Y,n) "
//   ShowFile            whole plain lines many at a time (plainlines), any other line here
//
// A line that ends inside a code never makes the display read past its end. What such a line
// shows: ^F or ^K as the last character shows "N/A"; ^K[ with fewer than two colour characters
// after it shows nothing, changes no colour and takes the rest of the line; ^K] followed by
// anything but 497, 496 or 258 (fewer than three characters included) shows "N/A" for the ^K]
// and the characters after it follow as ordinary text. A colour character of ^K[ outside
// "0"-"9" and "A"-"F" counts as 0.
#include "door/showfile.h"
#include "door/callerinfo.h"
#include "door/fileops.h"
#include "door/input.h"
#include "door/log.h"
#include "door/output.h"
#include "door/plainlines.h"
#include "door/sendrun.h"
#include "door/status.h"
#include "door/text.h"
#include "platform/ascii.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/halt.h"
#include "platform/screen.h"
#include "platform/shortstring.h"
#include "platform/wait.h"
#include <cstdint>
#include <limits>

FileDisplayState FileDisplay;

namespace {

constexpr std::size_t ChunkWidth = 80;

// ---------------------------------------------------------------------------------------------
// Sending

// The display's characters on the sysop's screen, with the sysop's echo on, each byte as it
// comes: any of them may take the cursor on.
class ByteEcho final : public RunEcho {
  public:
    void Show(std::string_view bytes) override {
        if (!Status.SnoopOn) return;
        for (std::size_t i = 0; i < bytes.size(); ++i)
            ShowFileLocally(bytes.substr(i, 1));
    }
};

// A run of plain characters (PlainRun) on the sysop's screen, with the sysop's echo on: in as
// few writes as it came in, as only the line's LF can take the cursor out of its row.
class RunOnScreen final : public RunEcho {
  public:
    void Show(std::string_view bytes) override {
        if (!Status.SnoopOn) return;
        if (bytes.size() == 1 || bytes.back() == '\n')
            ShowFileLocally(bytes);
        else
            LocalStreamWrite(bytes);
    }
};

// Where a line's plain bytes may run: shown holds the line's size characters and its CR LF
// after them. A printable last character goes out with the CR LF as plain bytes, as its chunk
// (that character and CR LF) would; any other last character takes the chunk path.
struct LineBounds {
    std::size_t Size;     // the line's characters
    std::size_t PlainEnd; // plain bytes run up to here: Size + 2, or the last character
    // Where the last run's scan ended; a scan from any place before it ends there too, as the
    // bytes between are printable or whole colour sequences (PlainRun).
    std::size_t ScannedTo;
};

LineBounds BoundsOf(std::string_view line) {
    const std::size_t last = line.size() - 1;
    if (uint8_t(line[last]) >= 32) return {line.size(), line.size() + 2, 0};
    return {line.size(), last, 0};
}

// Where the characters a run may take end, a colour sequence's among them: the line's own, short
// of a last character that takes the chunk path.
std::size_t CharactersEnd(const LineBounds& line) {
    return std::min(line.PlainEnd, line.Size);
}

// A run of printable plain characters (colour sequences among them, and the line's CR LF after
// a printable last character) from shown[i] on that may go to the sysop's screen in pieces as
// large as SendRun sends: its characters stay in the local cursor's row, so only its final LF
// may take the cursor on. 0 or 1: one character on its own.
std::size_t PlainRun(std::string_view shown, std::size_t i, LineBounds& line) {
    std::size_t j = line.ScannedTo;
    if (i >= j) {
        const std::size_t charactersEnd = CharactersEnd(line);
        j = i;
        for (;;) {
            if (j < charactersEnd) // no code is printable
                j += BytesBeforeControl(shown.data() + j, charactersEnd - j);
            if (j >= charactersEnd) break;
            const std::size_t colour = ColourSequence(shown, j, charactersEnd);
            if (colour == 0) break;
            j += colour;
        }
        if (j >= line.Size) j = line.PlainEnd; // the CR LF after a printable last character
        line.ScannedTo = j;
    }
    std::size_t n = j - i;
    if (n < 2) return n;
    if (Status.SnoopOn) {
        if (!ScreenTakesPlainText(LocalScreen)) return 0;
        const std::size_t characters = std::min(j, line.Size) - std::min(i, line.Size);
        const std::size_t room = std::size_t(ScreenColumns - LocalScreen.CursorColumn + 1);
        // The line's end goes with the run only where a look after each of its bytes would
        // find the cursor clear of the status bar until the LF.
        if (characters > room || (Status.StatusLineOn && LocalScreen.CursorRow > LastTextRow))
            n = std::min(characters, room);
    }
    return n;
}

// A chunk (a code's text, the line's last character and its CR LF), each character on the
// sysop's screen as it comes. Returns false when a stop key ended the display.
bool SendFileChunk(std::string_view chunk) {
    ByteEcho echo;
    return !SendRun(chunk, StopKeyCheck::Display, echo).Stopped;
}

// ---------------------------------------------------------------------------------------------
// The codes

std::string YesNoAnsi() {
    return CallerInfo.GraphicsMode == 1 ? "YES" : "NO";
}

// ^F + letter: a value about the caller.
std::string CallerValue(char letter) {
    switch (letter) {
    case 'A':
        return ProperCase(CallerInfo.UserName);
    case 'B':
        return ProperCase(CallerInfo.UserLocation);
    case 'C':
        return "Hidden";
    case 'W':
        return ProperCase(CallerInfo.UserFirstName);
    case 'X':
        return YesNoAnsi();
    default:
        return "N/A";
    }
}

// A hexadecimal digit of ^K[, upper case only; anything else counts as 0.
uint8_t HexDigit(char c) {
    if (c >= '0' && c <= '9') return uint8_t(c - '0');
    if (c >= 'A' && c <= 'F') return uint8_t(c - 'A' + 10);
    return 0;
}

// ^K[ bg fg: the two digits of a PC text attribute; a background of 8-15 means blink.
void ColourCode(char backgroundDigit, char foregroundDigit) {
    uint8_t background = HexDigit(backgroundDigit);
    uint8_t blink = 0;
    if (background > 7) {
        blink = 1;
        background = uint8_t(background - 8);
    }
    Output.CurBackground = background;
    Output.CurForeground = HexDigit(foregroundDigit);
    Output.CurBlink = blink;
    DoorSetColor({background, Output.CurForeground, blink});
}

// ^K + letter, with i on the ^K: a value about the system, a colour change or a fixed prompt.
// Leaves i on the last character the code takes.
std::string SystemValue(std::string_view line, std::size_t& i) {
    const std::size_t n = line.size();
    if (i + 1 >= n) return "N/A";
    ++i;
    switch (line[i]) {
    case 'I':
        return TimeText();
    case 'J':
        return DateText();
    case 'L':
    case 'N':
    case 'P':
        return "0";
    case 'O':
        return IntToText(CallerInfo.MinutesLeft);
    case 'R': {
        const std::string& baud = CallerInfo.BaudText;
        const std::size_t blank = baud.find(' ');
        return blank == std::string::npos ? std::string() : baud.substr(0, blank);
    }
    case 'W':
        return CallerInfo.UserFirstName;
    case 'X':
        return YesNoAnsi();
    case '[':
        if (i + 2 < n) {
            ColourCode(line[i + 1], line[i + 2]);
            i += 2;
        } else {
            i = n - 1;
        }
        return {};
    case ']': {
        if (i + 3 >= n) return "N/A";
        const std::string_view number = line.substr(i + 1, 3);
        const char* prompt = number == "497"   ? "***MESSAGE*** from"
                             : number == "496" ? "on node"
                             : number == "258" ? "Press (RETURN) to continue:"
                                               : nullptr;
        if (prompt == nullptr) return "N/A";
        i += 3;
        return prompt;
    }
    default:
        return "N/A";
    }
}

// The text that position i of the line produces (the character, a value or nothing), with the
// effects of its code; i ends on the last character the code takes.
std::string ExpandPosition(std::string_view line, std::size_t& i) {
    const uint8_t c = uint8_t(line[i]);
    switch (c) {
    case 1: // ^A: wait for Enter
        while (DoorGetKey() != 13) {
        }
        return {};
    case 2: // ^B, ^C: ignored
    case 3:
        return {};
    case 4: // ^D: paging back on
        FileDisplay.PagingOff = false;
        return {};
    case 5: // ^E: paging off
        FileDisplay.PagingOff = true;
        return {};
    case 6: // ^F + letter
        if (i + 1 >= line.size()) return "N/A";
        ++i;
        return CallerValue(line[i]);
    case 11: // ^K + letter
        return SystemValue(line, i);
    case 12: // ^L: clear screen
        DoorClearScreen();
        return {};
    case 23: // ^W: two one-second pauses
        Delay(1000);
        Delay(1000);
        return {};
    case 27: // ESC [2J (either case) clears the screen; any other ESC passes through
        if (i + 3 < line.size() && UpperCaseText(line.substr(i + 1, 3)) == "[2J") {
            DoorClearScreen();
            i += 3;
            return {};
        }
        return std::string(1, char(c));
    default:
        return std::string(1, char(c));
    }
}

// A character of a line that shows as itself, with no code to act on.
bool PlainChar(uint8_t c) {
    switch (c) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 11:
    case 12:
    case 23:
    case 27:
        return false; // the codes ExpandPosition acts on
    default:
        return true;
    }
}

// Shows one non-empty line; shown is the line and its CR LF after it. Returns false when a stop
// key ended the display.
bool ShowLine(std::string_view shown) {
    const std::string_view line = shown.substr(0, shown.size() - 2);
    LineBounds bounds = BoundsOf(line);
    const std::size_t end = std::max(bounds.PlainEnd, line.size());
    for (std::size_t i = 0; i < end;) {
        if (i < bounds.PlainEnd && (PlainChar(uint8_t(shown[i])) ||
                                    ColourSequence(shown, i, CharactersEnd(bounds)) != 0)) {
            // the common case, without a chunk
            const std::size_t run = std::max<std::size_t>(PlainRun(shown, i, bounds), 1);
            RunOnScreen echo;
            const RunSent sent = SendRun(shown.substr(i, run), StopKeyCheck::Display, echo);
            i += sent.Bytes;
            if (sent.Stopped) return false;
            continue;
        }
        // A code may take the line's last character with it; its chunk then ends the line.
        std::string chunk = CutText(ExpandPosition(line, i), ChunkWidth);
        const bool ends = i + 1 >= line.size();
        if (ends) chunk = CutText(chunk + "\r\n", ChunkWidth);
        if (!SendFileChunk(chunk)) return false;
        if (ends) return true;
        ++i;
    }
    return true;
}

// The page prompt; returns false when the caller answered N to "More? (Y,n) ".
bool PagePrompt() {
    const uint8_t textColor = FileDisplay.TextColor;
    const uint8_t promptColor = FileDisplay.PromptColor;
    switch (FileDisplay.PauseMode) {
    case 1:
        if (Status.StatusLineOn) KeepStatusLine();
        DoorSetColor({Black, promptColor, 0});
        DoorPromptKey("---PAUSED---", promptColor);
        if (textColor != 0) DoorSetColor({Black, textColor, 0});
        return true;
    case 2: {
        DoorSetColor({Black, promptColor, 0});
        DoorWrite({Black, promptColor, 0}, "More? (Y,n) ");
        uint8_t key = 0;
        do {
            key = UpCaseKey(DoorGetKey());
            if (key == 13) key = 'Y';
        } while (key != 'Y' && key != 'N');
        for (int k = 0; k < 12; ++k)
            DoorSendChar(' ');
        if (textColor != 0) DoorSetColor({Black, textColor, 0});
        return key != 'N';
    }
    default:
        return true;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// ShowFile

void ShowFile(uint8_t textColor, uint8_t pauseMode, uint8_t promptColor, std::string_view fileName,
              std::string_view path, DosLinks links) {
    if (Status.StatusLineOn) DrawStatusLine();

    FileDisplay = FileDisplayState();
    if (textColor > 15) textColor = 0;
    if (pauseMode > 2) pauseMode = 0;
    if (promptColor > 15) promptColor = 0;

    // The ANSI screen when there is one for an ANSI caller: it brings its own colours and is
    // never paged. The existence test looks in the given directory, as the open below does.
    std::string name = CutText(fileName);
    const std::string dir = CutText(path);
    if (name.find('.') == std::string::npos) {
        if (CallerInfo.GraphicsMode == 1 &&
            FileExists(WithTrailingSeparator(dir) + name + ".ANS")) {
            name += ".ANS";
            textColor = pauseMode = promptColor = 0;
        } else {
            name += ".ASC";
        }
    }
    // The name is upper-cased whole, as DOS would see it and as the missing-file message shows
    // it; the file is opened with its directory as given, since on this host only the last
    // component of a name is looked up in any case.
    const std::string directory = dir.empty() ? std::string() : WithTrailingSeparator(dir);
    const std::string openName = CutText(directory + UpperCaseText(name));
    name = UpperCaseText(CutText(directory + name));
    FileDisplay.TextColor = textColor;
    FileDisplay.PauseMode = pauseMode;
    FileDisplay.PromptColor = promptColor;

    TextFile& text = FileDisplay.Text;
    if (TextOpenRead(openName, text, FileDisplay.BufferSize, links) != 0) {
        DoorWrite({Black, Blue, 0}, "ShowFile Error: missing file: ");
        DoorWriteLn({Black, Magenta, 0}, name);
        return;
    }
    TextFileGuard guard{text}; // a halt (a lost carrier, the time limit) may end the display
    if (textColor != 0) DoorSetColor({Black, textColor, 0});

    std::string line;
    while (!TextEof(text)) {
        // Whole plain lines waiting in the buffer go out together, unless pages are counted.
        if (promptColor == 0 || FileDisplay.PagingOff) {
            const std::string_view buffered = TextBuffered(text);
            if (const PlainLinesFound found = FindPlainLines(buffered); found.Lines != 0) {
                FileDisplay.LineCounter = int16_t(
                    std::min<std::size_t>(std::size_t(FileDisplay.LineCounter) + found.Lines,
                                          std::size_t(std::numeric_limits<int16_t>::max())));
                DoorTick();
                bool stopped = false;
                TextTake(text, SendPlainLines(buffered.substr(0, found.Bytes), stopped));
                if (stopped) {
                    TextClose(text);
                    return;
                }
                continue;
            }
        }
        if (FileDisplay.LineCounter < std::numeric_limits<int16_t>::max())
            ++FileDisplay.LineCounter;
        DoorTick(); // carrier, time and the status bar are watched through a long display
        if (int e = TextReadLine(text, line, DisplayLineWidth)) {
            TextClose(text);
            RunError(e);
        }
        if (line.empty()) { // no stop-key check after its line end
            ByteEcho echo;
            SendRun("\r\n", StopKeyCheck::None, echo);
            continue;
        }
        line += "\r\n";
        if (!ShowLine(line)) {
            TextClose(text);
            return;
        }
        if (promptColor != 0 && !FileDisplay.PagingOff &&
            FileDisplay.LineCounter + 1 > CallerInfo.ScreenLength) {
            FileDisplay.LineCounter = 0;
            if (!PagePrompt()) {
                TextClose(text);
                return;
            }
        }
    }
    TextClose(text);
    if (Status.StatusLineOn) DrawStatusLine();
}
