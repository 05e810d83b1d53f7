#pragma once
// What only the status module and its tests need.
#include <string>
#include <string_view>

// The values the page texts' macros stand for, as DrawStatusLine prepares them.
struct StatusMacroValues {
    std::string Speed;       // ~B: first word of BaudText, proper case, " Bps", padded to 10
    std::string TimeLeft;    // ~R: MinutesLeft " Min", padded and cut to 8
    std::string Security;    // ~S: SecurityLevel, padded and cut to 5
    std::string CurrentTime; // ~C: HH:MM
    std::string AnsiMark;    // ~A: "[ANSI]" or six blanks
};

StatusMacroValues CurrentStatusMacroValues();
// Expands the "~" macros of a page text; an unknown or final "~" becomes "?". At most 78
// characters come back.
std::string ExpandStatusMacros(std::string_view text, const StatusMacroValues& values);
