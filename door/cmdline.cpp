// The door's command line. Options come as "-N 3", "-N3", "--node=3" or "--node 3"; flags take
// no value. The table below is the whole of it: an option is added with one entry and a handler
// that checks its value and stores it in CommandLine.
#include "door/cmdline.h"
#include "frame/version.h"
#include "platform/charset.h"
#include "platform/serial.h"
#include <cstdio>
#include <string>
#include <string_view>

// Turns the program's arguments into the one global CommandLine record. ReadCommandLine resets the
// record, looks each argument up in Options through FindShort or FindLong, settles where its value
// comes from and passes that to the entry's Take handler. A handler either stores into CommandLine
// or puts a reason in why, which UsageError prints together with the usage text. UsageText is
// built from the same table, so the parser and the help cannot list different options.
CommandLineRecord CommandLine;

namespace {

constexpr const char* VersionText = "skoriv (The Sko-Ri-V Wall) " SKORIV_VERSION;

// A whole decimal number within [lowest, highest], or -1.
long WholeNumber(std::string_view text, long lowest, long highest) {
    // Nine digits at most keep the sum within 999999999, which fits even a 32-bit long. Leading
    // zeros count too, so "0000000001" is refused.
    if (text.empty() || text.size() > 9) return -1;
    long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        value = value * 10 + (c - '0');
    }
    // -1 can stand for failure only while lowest is 0 or more, as it is for both callers.
    return value < lowest || value > highest ? -1 : value;
}

// Each handler stores its value and returns true, or sets why and returns false.
bool TakeNode(std::string_view value, std::string& why) {
    long node = WholeNumber(value, 1, 99);
    if (node < 0) {
        why = "node number \"" + std::string(value) + "\" is not 1 to 99";
        return false;
    }
    CommandLine.Node = int(node);
    return true;
}

// A path option: stored when it is not empty; otherwise why says that what is empty.
bool TakePath(std::string_view value, std::string& why, const char* what, std::string& path) {
    if (value.empty()) {
        why = std::string(what) + " is empty";
        return false;
    }
    path = value;
    return true;
}

bool TakeDropPath(std::string_view value, std::string& why) {
    return TakePath(value, why, "the drop file or node directory", CommandLine.DropPath);
}

bool TakeHandle(std::string_view value, std::string& why) {
    long handle = WholeNumber(value, 0, long(LineHandleLargest));
    if (handle < 0) {
        why = "handle \"" + std::string(value) + "\" is not a " + LineHandleWord + " number";
        return false;
    }
    // The range check comes first, so the cast to LineHandle works on a number already known to
    // fit. The descriptor must be open by the time the options are read.
    if (!SerialDescriptorIsOpen(LineHandle(handle))) {
        why = "handle " + std::string(value) + " is not an open " + LineHandleWord;
        return false;
    }
    CommandLine.Handle = LineHandle(handle);
    return true;
}

// Shares one field with TakeTelnetOff, so the later of the two flags on the command line wins.
bool TakeTelnetOn(std::string_view, std::string&) {
    CommandLine.Telnet = TelnetChoice::On;
    return true;
}

bool TakeTelnetOff(std::string_view, std::string&) {
    CommandLine.Telnet = TelnetChoice::Off;
    return true;
}

bool TakeDoorDir(std::string_view value, std::string& why) {
    return TakePath(value, why, "the door directory", CommandLine.DoorDir);
}

bool TakeCharset(std::string_view value, std::string& why) {
    // charset and probeMs serve only the check here; the record keeps the text as typed, and its
    // user has to parse it again.
    LineCharset charset;
    unsigned probeMs = 0;
    if (!CharsetFromSetting(value, &charset, &probeMs)) {
        // Picks the message for a refused value: with "auto:x" the part before the colon names
        // Auto, so the wait is blamed; "utf8:5" or "latin1" gets the general message.
        const std::size_t colon = value.find(':');
        if (colon != std::string_view::npos && CharsetFromName(value.substr(0, colon), &charset) &&
            charset == LineCharset::Auto)
            why = "the wait in \"" + std::string(value) + "\" is not 1 to " +
                  std::to_string(CharsetProbeLongestMs) + " milliseconds";
        else
            why = "character set \"" + std::string(value) + "\" is not cp437, utf8 or auto";
        return false;
    }
    CommandLine.Charset = value;
    return true;
}

bool TakeHelp(std::string_view, std::string&) {
    CommandLine.HelpWanted = true;
    return true;
}

bool TakeVersion(std::string_view, std::string&) {
    CommandLine.VersionWanted = true;
    return true;
}

struct OptionEntry {
    char Short;            // the letter after "-", or 0 for a long name only
    const char* Long;      // the name after "--"
    // Also steers the parser: nullptr makes it refuse a value, anything else makes it demand one.
    const char* ValueName; // shown in the usage; nullptr for a flag
    const char* Help;
    bool (*Take)(std::string_view value, std::string& why);
};

// The usage lists the options in this order.
constexpr OptionEntry Options[] = {
    {'N', "node", "n", "the node number, 1-99 (default 1)", TakeNode},
    {'D', "dropfile", "path", "the drop file, or the node directory to look in", TakeDropPath},
    {'H', "handle", "fd", "the caller's line is the inherited descriptor fd", TakeHandle},
    {0, "telnet", nullptr, "the line speaks telnet", TakeTelnetOn},
    {0, "no-telnet", nullptr, "the line does not speak telnet", TakeTelnetOff},
    {'W', "door-dir", "dir", "the door directory (default: the current directory)", TakeDoorDir},
    {0, "charset", "cp437|utf8|auto[:MS]",
     "the caller's character set (default cp437; auto waits MS, 500 ms)", TakeCharset},
    {0, "help", nullptr, "this text", TakeHelp},
    {0, "version", nullptr, "the door's version", TakeVersion},
};

const OptionEntry* FindShort(char letter) {
    for (const OptionEntry& o : Options)
        if (o.Short != 0 && o.Short == letter) return &o;
    return nullptr;
}

// Only the whole name matches, case included; abbreviations such as "--no" find nothing.
const OptionEntry* FindLong(std::string_view name) {
    for (const OptionEntry& o : Options)
        if (name == o.Long) return &o;
    return nullptr;
}

// Prefers the short form whatever was typed: a lone "--node" is reported as "-N needs a value".
std::string NameOf(const OptionEntry& o) {
    return o.Short ? std::string("-") + o.Short : std::string("--") + o.Long;
}

int UsageError(const std::string& problem) {
    std::fprintf(stderr, "skoriv: %s\n%s", problem.c_str(), UsageText().c_str());
    return ExitUsage;
}

} // namespace

std::string UsageText() {
    std::string text = "usage: skoriv [options]\n";
    for (const OptionEntry& o : Options) {
        std::string names = o.Short ? std::string("  -") + o.Short + ", --" : "      --";
        names += o.Long;
        if (o.ValueName) names += std::string("=") + o.ValueName;
        // Pads only, since resizing a longer string would cut it. "  -N, --node=n" grows from 14
        // to 24 characters, while the 36 of the charset entry stay whole and push their help text
        // right.
        if (names.size() < 24) names.resize(24, ' ');
        text += names + " " + o.Help + "\n";
    }
    return text;
}

// Returns -1 when the door should go on, 0 when help or version was printed, and ExitUsage on an
// error. After an error CommandLine still holds what the earlier options stored.
int ReadCommandLine(int argc, const char* const* argv) {
    CommandLine = CommandLineRecord();
    for (int i = 1; i < argc; i++) {
        std::string_view arg = argv[i];
        const OptionEntry* option = nullptr;
        std::string_view value;
        bool valueGiven = false;
        // A bare "--" fails this test and the next, as does "-", so both end as unexpected
        // arguments.
        if (arg.starts_with("--") && arg.size() > 2) {
            std::size_t eq = arg.find('=');
            // For "--node=3" eq is 6, and the 4 characters from index 2 give "node".
            option = FindLong(arg.substr(2, eq == std::string_view::npos ? arg.npos : eq - 2));
            if (option && eq != std::string_view::npos) {
                value = arg.substr(eq + 1);
                // Kept apart from value being empty: "--node=" hands an empty value to the
                // handler, which refuses it, instead of swallowing the next argument.
                valueGiven = true;
            }
        } else if (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-') {
            option = FindShort(arg[1]);
            if (option && arg.size() > 2) {
                // All that follows the letter is the value, so "-N=3" passes "=3" and fails as a
                // node number.
                value = arg.substr(2);
                valueGiven = true;
            }
        } else {
            return UsageError("unexpected argument \"" + std::string(arg) + "\"");
        }
        if (!option) return UsageError("unknown option \"" + std::string(arg) + "\"");

        if (!option->ValueName && valueGiven)
            return UsageError(NameOf(*option) + " takes no value");
        if (option->ValueName && !valueGiven) {
            if (i + 1 >= argc) return UsageError(NameOf(*option) + " needs a value");
            // The next argument is taken whatever it looks like: "-D -N" makes "-N" the drop path.
            value = argv[++i];
        }
        std::string why;
        if (!option->Take(value, why)) return UsageError(why);
    }
    // Acted on only after the loop, so a wrong option anywhere still ends in a usage error. Help
    // wins over version when both are given.
    if (CommandLine.HelpWanted) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    if (CommandLine.VersionWanted) {
        std::printf("%s\n", VersionText);
        return 0;
    }
    return -1;
}
