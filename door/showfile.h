#pragma once
// File display with embedded control codes, page prompts and stop keys.
#include "platform/files.h"
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The state of one display; ShowFile resets it at its start, so it is not re-entrant.
struct FileDisplayState {
    TextFile Text;                  // the displayed file, opened and closed by ShowFile
    std::size_t BufferSize = 65536; // the text buffer every display reads through, large
                                    // enough that a long display needs few reads
    int16_t LineCounter = 0;        // lines read since the last page prompt; ShowFile
    bool PagingOff = false;         // set by ^E, cleared by ^D
    uint8_t TextColor = 0;          // the display's arguments after clamping and the
    uint8_t PauseMode = 0;          //   extension choice; ShowFile
    uint8_t PromptColor = 0;
    bool operator==(const FileDisplayState&) const = default;
};
extern FileDisplayState FileDisplay;

// With DosLinks::Refuse the file is opened without following a link in its place (a file that
// another program may swap for a link, such as a wall); a refused link is a missing file.
void ShowFile(uint8_t textColor, uint8_t pauseMode, uint8_t promptColor, std::string_view fileName,
              std::string_view path, DosLinks links = DosLinks::Follow);
