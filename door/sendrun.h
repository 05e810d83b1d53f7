#pragma once
// Runs of bytes to the caller, and the stop-key check after every character the door sends. A
// stop key is honoured after the character during which it arrived: every writer sends its
// characters through SendRun, which makes exactly the checks that sending them one at a time
// would make, in as few calls to the driver as those checks allow.
#include <cstddef>
#include <cstdint>
#include <string_view>

// Which check follows each character; the checks differ where marked in StopKeyTaken.
enum class StopKeyCheck : uint8_t {
    Writers, // DoorOutput's
    Display, // the file display's
    None,    // none at all (the line end of a display's empty line)
};

// The check after a character sent while stop keys are on. A waiting key (the caller's first,
// then the sysop's) is taken and upper-cased; a stop key stops the output and is kept for the
// next DoorGetKey (dropped when the stop keys discard it), any other key is dropped. Returns
// true when the output must stop. SendRun makes it; sending one byte at a time makes it after
// each byte.
bool StopKeyTaken(StopKeyCheck check);

// The sysop's side of a run.
class RunEcho {
  public:
    // The bytes went to the caller (in a local call: are the caller's): each byte of the run
    // once, in order, before the check after it.
    virtual void Show(std::string_view bytes) = 0;
    // Something may look at the screen next: a check that may take a key or act on a break, or
    // a byte that may wait for room on the line. An echo that draws later draws now.
    virtual void BeforeLook() {}

  protected:
    ~RunEcho() = default;
};

enum class CarrierLoss : uint8_t {
    GoesOn,  // the run goes on, as the bytes one at a time go on to the next look at the carrier
    EndsRun, // the run ends after the byte the carrier was lost with (and its check)
};

struct RunSent {
    std::size_t Bytes = 0;    // how many of the run's bytes went
    bool Stopped = false;     // a stop key ended the run after the last of them
    bool CarrierLost = false; // CarrierLoss::EndsRun: the carrier was gone after the last of them
};

// Sends bytes to the caller (nothing to the line in a local call) and hands them to echo, with
// the check after each byte: a block of bytes goes to the driver in one call where the checks
// inside it certainly find nothing, and the driver ends a block after a byte a key came with.
// A byte that finds no room waits for it as long as the driver's time-out allows.
RunSent SendRun(std::string_view bytes, StopKeyCheck check, RunEcho& echo,
                CarrierLoss loss = CarrierLoss::GoesOn);
