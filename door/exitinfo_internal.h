#pragma once
// Shared by the EXITINFO.BBS conversion, the exit chain and their tests.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using ExitInfoRecord = std::vector<uint8_t>;

constexpr std::size_t Ra200Size = 2363;
constexpr std::size_t Ra110Size = 1493;
constexpr std::size_t Qbbs276Size = 702;
constexpr std::size_t Qbbs275Size = 644;
// QuickBBS menu-stack entries, string 8 each from offset 455: in QuickBBS 2.75 21 entries fill
// the record to its end at 644; in QuickBBS 2.76 the same 21 are all that fit before the
// error-free flag at 650 (a 22nd would end at 653). RemoteAccess 2.00 entries 1-21 correspond.
constexpr int QbbsMenuEntries = 21;

// The checksum stored for a password: CRC-32 (reflected EDB88320) preset to FFFFFFFF, without
// the final inversion, over the characters.
uint32_t PasswordChecksum(std::string_view characters);

// The host's converted record was read at the start and its backup is still there, but the
// conversion back has not been tried (the exit chain's last chance to hand it back).
bool ExitInfoBackPending();

// The conversion's state through the run.
struct ExitInfoConversionState {
    bool BackConversionTried = false;     // set by ConvertExitInfo when it converts back
    std::vector<std::string> LinksLogged; // links refused and logged (RefusedLink)
    // Called after every file operation of the conversion; tests stop the door there.
    void (*FileStepHook)() = nullptr;
    bool operator==(const ExitInfoConversionState&) const = default;
};
extern ExitInfoConversionState ExitInfoConversion;
